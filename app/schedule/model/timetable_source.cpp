#include "app/schedule/model/timetable_source.h"

// The interface has no code of its own; this file gives it its meta-object.

#include "moc_timetable_source.cpp"
