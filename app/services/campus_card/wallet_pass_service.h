// WalletPassService: the gate of the campus card's wallet pass (a pass for the Apple wallet issued by the
// program's back end). The desktop has no native wallet: the service is built with its native channel
// "zota/ecard_wallet" disabled, isAvailable() answers false without calling anything, and so the card
// page never offers the pass, the consent sheet or the issuer's requests. What stays is the contract the
// page relies on: the availability answer, the busy flag, and cancel(), which raises the generation so
// that any step of a flow started before stops with sessionChanged. UI thread only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace zota {

namespace embedding {
class BinaryMessenger;
class MethodChannel;
}  // namespace embedding

inline constexpr char kEcardWalletChannel[] = "zota/ecard_wallet";

enum class WalletPassFailure { unavailable, sessionChanged, invalidCard, network, busy, layoutUnavailable };

class WalletPassException : public std::exception {
 public:
  explicit WalletPassException(WalletPassFailure failure) : failure_(failure) {}
  WalletPassFailure failure() const { return failure_; }
  const char* what() const noexcept override { return "wallet pass failed"; }

 private:
  WalletPassFailure failure_;
};

class WalletPassService : public QObject {
  Q_OBJECT

 public:
  // messenger may be null when the native channel is disabled; it must outlive the service.
  WalletPassService(embedding::BinaryMessenger* messenger, bool nativeEnabled, QObject* parent = nullptr);
  ~WalletPassService() override;

  bool isNativeEnabled() const { return channel_ != nullptr; }
  int generation() const { return generation_; }
  bool isBusy() const { return busy_; }

  // Whether the native wallet can add passes: false at once while the native channel is disabled;
  // enabled, the native side's boolean answer to "isAvailable" (false for an error or no native side).
  QCoro::Task<bool> isAvailable();
  // Stops the running flow: the generation moves on, so its next step fails with sessionChanged.
  void cancel();

 private:
  std::unique_ptr<embedding::MethodChannel> channel_;
  int generation_ = 0;
  bool busy_ = false;
};

}  // namespace zota
