// ScreenBrightnessChannel: asks the platform to raise the screen's brightness while the campus card is
// shown ("begin") and to restore it ("end") on the method channel "lernio/ecard_brightness".
//
// Whether it talks at all is fixed at construction: the desktop build constructs it disabled, and then
// begin and end return at once and nothing reaches the channel. Enabled, each call waits for the boolean
// reply and ignores it; an error reply or a missing native side is swallowed. UI thread only.
#pragma once

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace zota {

namespace embedding {
class BinaryMessenger;
class MethodChannel;
}  // namespace embedding

inline constexpr char kEcardBrightnessChannel[] = "lernio/ecard_brightness";

class ScreenBrightnessChannel : public QObject {
  Q_OBJECT

 public:
  // messenger may be null when disabled; it must outlive the client.
  ScreenBrightnessChannel(embedding::BinaryMessenger* messenger, bool enabled, QObject* parent = nullptr);
  ~ScreenBrightnessChannel() override;

  bool isEnabled() const { return channel_ != nullptr; }
  QCoro::Task<void> begin();
  QCoro::Task<void> end();

 private:
  QCoro::Task<void> invoke(const char* method);

  std::unique_ptr<embedding::MethodChannel> channel_;
};

}  // namespace zota
