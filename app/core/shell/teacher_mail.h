// Writing to a teacher from the campus directory: the compose page addressed to the teacher, on a mail
// connection of its own, or a warning when the session has no mail to write with.
#pragma once

#include "app/campus/directory/screens/directory_person_views.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace zota {

namespace plugins {
class FileSelectorService;
}

class AccountHabitStore;
class MailServiceFactory;
class PreferencesStore;
class SchoolSessionController;

struct TeacherMailServices {
  SchoolSessionController* session = nullptr;  // required
  const MailServiceFactory* mailServices = nullptr;  // required
  // Optional, as for every compose page: the signature choice and the file picker.
  AccountHabitStore* habits = nullptr;
  PreferencesStore* preferences = nullptr;
  plugins::FileSelectorService* fileSelector = nullptr;
};

// Ends when the compose page closed, at once when `context` went while the credentials were read.
QCoro::Task<void> composeMailToTeacher(QPointer<QWidget> context, TeacherMailServices services, QString address);

// The directory views' mail action over composeMailToTeacher, with the services read at each tap.
DirectoryMailAction teacherMailAction(std::function<TeacherMailServices()> services);

}  // namespace zota
