// placeholder until the theme sample lands
#include <gtest/gtest.h>
