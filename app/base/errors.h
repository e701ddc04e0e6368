// The root of the application's exceptions.
//
// Every error carries one text. For the areas' own errors it is the user-facing simplified-Chinese message
// (translated when shown); for FormatError and StateError it is a short English text (or the exact Chinese
// message a rule prescribes) that screens usually replace with a generic message. Areas derive their own
// classes and add the flags they need (retryable, re-login, stale, server code); catch zota::Error to handle
// them all. what() gives the text as UTF-8. A refused argument is an ArgumentError, whatever the area.
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace zota {

class Error : public std::exception {
 public:
  explicit Error(QString text);

  // The message as given (user-facing for area errors).
  const QString& text() const noexcept { return text_; }
  // The same message, UTF-8 encoded.
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString text_;
  std::string utf8_;
};

// Data from outside (wire, file, setting) does not have the required form.
class FormatError : public Error {
 public:
  using Error::Error;
};

// An operation was called in a state that does not allow it, or its result is no longer wanted.
class StateError : public Error {
 public:
  using Error::Error;
};

// A function refused one of its arguments: argument() names it, value() is what was given.
class ArgumentError : public Error {
 public:
  ArgumentError(QString argument, QString message, QString value);
  const QString& argument() const { return argument_; }
  const QString& value() const { return value_; }

 private:
  QString argument_;
  QString value_;
};

// An integer argument outside its bounds; the text names the argument and the bounds, value() is the
// given number in decimal.
class RangeError : public ArgumentError {
 public:
  RangeError(QString argument, qint64 value, qint64 minimum, qint64 maximum);
  qint64 minimum() const { return minimum_; }
  qint64 maximum() const { return maximum_; }

 private:
  qint64 minimum_;
  qint64 maximum_;
};

// What a failure says to the user: an Error's text, another exception's what(), else the fallback.
QString errorTextOf(const std::exception_ptr& failure, const QString& fallback = QStringLiteral("操作失败，请稍后重试。"));

}  // namespace zota
