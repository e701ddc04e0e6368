// Where the engine finds the app image and its assets, and the entry arguments handed to the app.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace zota::embedding {

class EngineProject {
 public:
  // folder: relative folders resolve against the directory of the running program.
  explicit EngineProject(const QString& folder);

  const QString& folder() const { return folder_; }  // absolute
  QString assetsPath() const;                        // <folder>/assets
  QString icuDataPath() const;                       // <folder>/icudtl.dat (unused with the system ICU)
  QString appImagePath() const;                      // <folder>/app.so

  const std::vector<std::string>& entryArguments() const { return entryArguments_; }
  void setEntryArguments(std::vector<std::string> arguments) { entryArguments_ = std::move(arguments); }

 private:
  QString folder_;
  std::vector<std::string> entryArguments_;
};

}  // namespace zota::embedding
