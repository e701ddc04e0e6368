// GenderDisplayController: the working copy of the gender display sheet and its save queue. One per open
// sheet, made from the loaded preference, a save function and an is-current test.
//
// Edits are saved while the user types: a custom text change waits 400 ms (on the given sleeper) and
// nothing is saved while an input method composes; a switch or choice change is queued at once. One write
// runs at a time; edits made meanwhile collapse to the newest, which is written after it. A preference
// equal to the last one written is skipped. A failed write sets the save-failed flag and the error text
// "本机保存失败，请重试"; retry() queues the current state again. A custom text that is blank, too long
// or holds control characters is never written: with the line visible and the choice selfDescribe nothing
// is written; with the line switched off a hidden preference with the last valid choice and text is.
// changed() follows every operation and the end of every drain; nothing is written once disposed or
// while the test is false. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/services/campus_card/gender_display_preference.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

namespace detail {
class AsyncLatch;
}

inline const QString kGenderCustomTextError = QStringLiteral("请输入1–40个字符，不含换行或控制字符");
inline const QString kGenderSaveFailedText = QStringLiteral("本机保存失败，请重试");
inline constexpr std::chrono::milliseconds kGenderDisplayDebounce{400};

class GenderDisplayController : public QObject {
  Q_OBJECT

 public:
  using SaveFunction = std::function<QCoro::Task<void>(EcardGenderDisplayPreference)>;
  using CurrentTest = std::function<bool()>;

  GenderDisplayController(EcardGenderDisplayPreference loaded, SaveFunction save, CurrentTest isCurrent,
                          Sleeper& sleeper = systemSleeper(), QObject* parent = nullptr);
  ~GenderDisplayController() override;

  const EcardGenderDisplayPreference& workingCopy() const { return working_; }
  const EcardGenderDisplayPreference& lastSaved() const { return lastSaved_; }
  const EcardGenderDisplayPreference& lastValid() const { return lastValid_; }
  const std::optional<EcardGenderDisplayPreference>& pending() const { return pending_; }
  bool isDebouncing() const { return debouncing_; }
  bool isDraining() const { return drain_ != nullptr; }
  bool isComposing() const { return composing_; }
  bool isDisposed() const { return disposed_; }
  bool saveFailed() const { return saveFailed_; }
  const std::optional<QString>& errorText() const { return errorText_; }

  void setVisible(bool visible);
  void setChoice(GenderIdentity choice);
  // The field's text and whether an input method is composing in it; saved after the debounce.
  void setCustomText(const QString& text, bool composing);
  void retry();

  // The sheet closes: queues what is unsaved (unless the last write failed) and waits for the writes.
  // False while still current when a write failed or an error text is shown (the text was not kept).
  QCoro::Task<bool> flush();
  void dispose();

 signals:
  void changed();

 private:
  bool current() const { return isCurrent_ && isCurrent_(); }
  // What to save from the working copy; sets or clears the error text.
  std::optional<EcardGenderDisplayPreference> computeSave();
  void onChanged(bool debounced);
  void cancelDebounce();
  void queue(const EcardGenderDisplayPreference& preference);
  QCoro::Task<void> runDebounce(quint64 token, EcardGenderDisplayPreference preference);
  QCoro::Task<void> runDrain(std::shared_ptr<detail::AsyncLatch> done);

  SaveFunction save_;
  CurrentTest isCurrent_;
  Sleeper& sleeper_;
  EcardGenderDisplayPreference working_;
  EcardGenderDisplayPreference lastSaved_;
  EcardGenderDisplayPreference lastValid_;
  std::optional<EcardGenderDisplayPreference> pending_;
  bool debouncing_ = false;
  quint64 debounceToken_ = 0;
  std::shared_ptr<detail::AsyncLatch> drain_;
  bool composing_ = false;
  bool disposed_ = false;
  bool saveFailed_ = false;
  std::optional<QString> errorText_;
};

}  // namespace zota
