// The root of the application's exceptions.
//
// Every error carries one text. For the areas' own errors it is the user-facing simplified-Chinese message
// (translated when shown); for FormatError and StateError it is a short English text (or the exact Chinese
// message a rule prescribes) that screens usually replace with a generic message. Areas derive their own
// classes and add the flags they need (retryable, re-login, stale, server code); catch zota::Error to handle
// them all. what() gives the text as UTF-8.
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

}  // namespace zota
