// The gender display preference: the displayed line, the record's strict form, the validity rules, and
// the sheet's controller on a fake clock with a scripted save function.
#include "app/services/campus_card/gender_display_controller.h"
#include "app/services/campus_card/gender_display_preference.h"

#include "app/base/async_latch.h"
#include "app/base/errors.h"
#include "testing/coroutine_runner.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <deque>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::waitUntil;

using Preference = EcardGenderDisplayPreference;

// Covers two layers: genderDisplayText turns a preference and the profile's text into the line,
// and applyGenderDisplay puts that line on a card view. An expected nullopt means no line at all,
// unlike "--", which is shown as text. A chosen identity replaces the profile's value, while no
// choice keeps the part of "男/MALE" before the slash.
TEST(GenderDisplayTextTest, TheLineFollowsThePreferenceAndTheProfile) {
  const struct {
    Preference preference;
    const char* genderText;
    std::optional<QString> expected;
  } cases[] = {
      {Preference::defaults(), "男/MALE", QStringLiteral("男")},
      {Preference::defaults(), "女/FEMALE", QStringLiteral("女")},
      {Preference::defaults(), "--", QStringLiteral("--")},
      {Preference::defaults(), "Unknown", QStringLiteral("Unknown")},
      {{true, GenderIdentity::transMan, {}}, "女/FEMALE", QStringLiteral("跨性别男性 / Trans man")},
      {{true, GenderIdentity::nonBinary, {}}, "--", QStringLiteral("非二元性别／性别流动 / Non-binary / Genderfluid")},
      {{true, GenderIdentity::selfDescribe, QStringLiteral("  Agender ")}, "男/MALE", QStringLiteral("Agender")},
      {{false, GenderIdentity::man, {}}, "男/MALE", std::nullopt},
      {Preference::hidden(), "男/MALE", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(genderDisplayText(c.preference, QString::fromUtf8(c.genderText)), c.expected) << c.genderText;
  }

  CampusCardView view;
  view.genderText = QStringLiteral("男/MALE");
  view.genderVisible = true;
  // Until the preference is loaded the line stays off and its text is emptied, although the view
  // came in visible and the defaults would show it.
  const CampusCardView unloaded = applyGenderDisplay(view, false, Preference::defaults());
  EXPECT_FALSE(unloaded.genderVisible);
  EXPECT_EQ(unloaded.genderText, "");
  const CampusCardView loaded = applyGenderDisplay(view, true, Preference::defaults());
  EXPECT_TRUE(loaded.genderVisible);
  EXPECT_EQ(loaded.genderText, "男");
  EXPECT_FALSE(applyGenderDisplay(view, true, {false, std::nullopt, {}}).genderVisible);
}

// Writing and reading are both strict. The reader wants exactly the four keys with the right JSON
// types, and both directions apply the same validity rules.
TEST(GenderDisplayRecordTest, ValidRecordsRoundTripAndEveryOtherShapeIsRefused) {
  const Preference written{true, GenderIdentity::selfDescribe, QStringLiteral("Two-spirit 🌈")};
  const Json record = genderDisplayPreferenceToJson(written);
  // The bytes are compared, so this pins the key order and that the emoji is written as itself,
  // not as an escape.
  EXPECT_EQ(toJsonBytes(record), QByteArray(R"({"schema":1,"visible":true,"choice":"selfDescribe","custom":"Two-spirit 🌈"})"));
  EXPECT_EQ(genderDisplayPreferenceFromJson(record), written);
  // Key order does not matter when reading, and a null choice becomes nullopt.
  EXPECT_EQ(genderDisplayPreferenceFromJson(parseJson(R"({"custom":"","choice":null,"visible":false,"schema":1})")),
            (Preference{false, std::nullopt, QString()}));

  // The last custom texts come with a null choice: length and forbidden characters are checked
  // even when the text would not be displayed. The integer 1 is the one schema value accepted, so
  // 1.0 and "1" both fail.
  const char* refused[] = {
      R"({"schema":1,"visible":true,"choice":null,"custom":"","extra":1})",  // a fifth key
      R"({"schema":2,"visible":true,"choice":null,"custom":""})",
      R"({"schema":1.0,"visible":true,"choice":null,"custom":""})",
      R"({"schema":"1","visible":true,"choice":null,"custom":""})",
      R"({"schema":1,"visible":true,"choice":"agender","custom":""})",       // names no value
      R"({"schema":1,"visible":true,"choice":"Man","custom":""})",
      R"({"schema":1,"visible":true,"custom":""})",                          // "choice" missing
      R"({"schema":1,"visible":1,"choice":null,"custom":""})",
      R"({"schema":1,"visible":true,"choice":null,"custom":null})",
      R"({"schema":1,"visible":true,"choice":"selfDescribe","custom":"  "})",  // visible and blank
      R"({"schema":1,"visible":true,"choice":null,"custom":"12345678901234567890123456789012345678901"})",
      R"({"schema":1,"visible":true,"choice":null,"custom":"a\u2028b"})",
      R"({"schema":1,"visible":true,"choice":null,"custom":"a\u0007b"})",
      R"([1])",
  };
  for (const char* text : refused) {
    try {
      genderDisplayPreferenceFromJson(parseJson(text));
      // Reached only if the parser did not throw. It records the failure and lets the loop go on
      // to the remaining texts.
      ADD_FAILURE() << "accepted " << text;
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), kInvalidGenderDisplayPreference) << text;
    }
  }
  // The writer refuses what the reader would refuse, so a visible self-description without text
  // never becomes a record.
  EXPECT_THROW(genderDisplayPreferenceToJson({true, GenderIdentity::selfDescribe, QString()}), FormatError);
  // Hidden, a blank custom text is allowed.
  EXPECT_NO_THROW(genderDisplayPreferenceToJson({false, GenderIdentity::selfDescribe, QString()}));
}

// The limit is 40 code points, not QString units: 40 emoji are 80 units and pass, 41 of them fail.
// An empty text is valid here, because the rule against blank text depends on visibility and
// choice and belongs to the record check.
TEST(GenderDisplayRecordTest, CustomTextsAreCountedInCodePointsAndRefuseCategoryC) {
  const struct {
    QString text;
    bool valid;
  } cases[] = {
      {QString(40, u'字'), true},
      {QString(41, u'字'), false},
      {QString::fromUtf8("😀").repeated(40), true},   // 40 code points, 80 UTF-16 units
      {QString::fromUtf8("😀").repeated(41), false},
      {QStringLiteral("a\nb"), false},
      {QStringLiteral("a\u2029b"), false},
      {QStringLiteral("a\u200Bb"), false},               // format (Cf)
      {QStringLiteral("a\uE000b"), false},               // private use
      {QStringLiteral("a\u0378b"), false},               // unassigned
      {QString(QChar(0xD800)), false},                   // a lone surrogate
      {QStringLiteral("Genderqueer · 酷儿"), true},
      {QString(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidGenderCustomText(c.text), c.valid) << c.text.toStdString();
}

// The save function of a test: each write waits until the test lets it finish (or fail).
class ScriptedSaves {
 public:
  // The returned function keeps a pointer to this object, so the object must outlive every
  // controller that was given it.
  GenderDisplayController::SaveFunction function() {
    return [this](Preference preference) { return write(std::move(preference)); };
  }
  // A QCoro task runs at once up to its first suspension, so the preference is in started as soon
  // as the controller calls the function. The gate and the flag are shared with the queue, which
  // may drop its pair while this coroutine still uses them.
  QCoro::Task<void> write(Preference preference) {
    started.push_back(preference);
    auto gate = std::make_shared<detail::AsyncLatch>();
    auto fails = std::make_shared<bool>(false);
    gates.push_back({gate, fails});
    co_await gate->wait();
    if (*fails) throw StateError(QStringLiteral("write failed"));
    finished.push_back(preference);
  }
  // Completes the oldest waiting write. With none waiting, the assertion leaves the function
  // before front() would touch an empty queue.
  void finishNext(bool fail = false) {
    ASSERT_FALSE(gates.empty());
    auto [gate, fails] = gates.front();
    gates.pop_front();
    *fails = fail;
    // The failure flag is set before the gate opens, because the coroutine reads it as soon as it
    // resumes.
    gate->open();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  // Holds each preference handed over, failed writes included; finished gets only those that
  // succeeded.
  QList<Preference> started;
  QList<Preference> finished;
  std::deque<std::pair<std::shared_ptr<detail::AsyncLatch>, std::shared_ptr<bool>>> gates;
};

class GenderDisplayControllerTest : public ::testing::Test {
 protected:
  // The controller calls back into the fixture's members. Each test holds it in a local variable,
  // so it is destroyed before them.
  std::unique_ptr<GenderDisplayController> make(Preference loaded = Preference::defaults()) {
    return std::make_unique<GenderDisplayController>(loaded, saves.function(), [this] { return current; }, clock);
  }
  // Moves the fake time first and then runs the event loop, so whatever became due is handled
  // before the test looks.
  void advance(std::chrono::milliseconds by) {
    clock.advance(by);
    QCoreApplication::processEvents();
  }

  FakeClock clock;
  ScriptedSaves saves;
  // What the controller is told when it asks whether it may still write; a test sets it to false
  // to play a change of account.
  bool current = true;
};

TEST_F(GenderDisplayControllerTest, ASwitchOrChoiceIsWrittenAtOnceAndTypingAfter400Milliseconds) {
  auto controller = make();
  controller->setChoice(GenderIdentity::transMan);
  ASSERT_EQ(saves.started.size(), 1);
  EXPECT_EQ(saves.started[0], (Preference{true, GenderIdentity::transMan, QString()}));
  saves.finishNext();
  EXPECT_EQ(controller->lastSaved(), saves.started[0]);
  EXPECT_FALSE(controller->isDraining());

  controller->setChoice(GenderIdentity::selfDescribe);
  // Empty text with the line shown: the error at once, nothing written.
  EXPECT_EQ(controller->errorText(), kGenderCustomTextError);
  EXPECT_EQ(saves.started.size(), 1);
  // Both edits happen at the same fake instant and give one write holding the newer text: nothing
  // at 399 ms, "Ag" at 400 ms.
  controller->setCustomText(QStringLiteral("A"), false);
  controller->setCustomText(QStringLiteral("Ag"), false);
  EXPECT_FALSE(controller->errorText());
  advance(399ms);
  EXPECT_EQ(saves.started.size(), 1);
  advance(1ms);
  ASSERT_EQ(saves.started.size(), 2);
  EXPECT_EQ(saves.started[1], (Preference{true, GenderIdentity::selfDescribe, QStringLiteral("Ag")}));
  saves.finishNext();
}

TEST_F(GenderDisplayControllerTest, NothingIsShownOrWrittenWhileComposing) {
  auto controller = make({true, GenderIdentity::selfDescribe, QStringLiteral("Agender")});
  controller->setCustomText(QStringLiteral("Agender ku"), true);
  controller->setCustomText(QString(), true);  // a pre-edit may leave the committed text empty
  EXPECT_FALSE(controller->errorText());
  advance(2000ms);
  EXPECT_TRUE(saves.started.isEmpty());
  // The 400 ms count from this commit, not from the composing edits: it comes at 2000 ms, so the
  // write starts at 2400 ms.
  controller->setCustomText(QStringLiteral("酷儿"), false);  // committed
  advance(399ms);
  EXPECT_TRUE(saves.started.isEmpty());
  advance(1ms);
  ASSERT_EQ(saves.started.size(), 1);
  EXPECT_EQ(saves.started[0].custom, "酷儿");
  saves.finishNext();
}

TEST_F(GenderDisplayControllerTest, ATooLongTextIsNeverWrittenAndSwitchingOffSavesTheLastValidValues) {
  auto controller = make({true, GenderIdentity::selfDescribe, QStringLiteral("Agender")});
  controller->setCustomText(QString::fromUtf8("😀").repeated(41), false);
  EXPECT_EQ(controller->errorText(), kGenderCustomTextError);
  advance(1000ms);
  EXPECT_TRUE(saves.started.isEmpty());

  // The write takes the new switch position but the last valid text, "Agender", in place of the 41
  // emoji still in the field.
  controller->setVisible(false);
  ASSERT_EQ(saves.started.size(), 1);
  EXPECT_EQ(saves.started[0], (Preference{false, GenderIdentity::selfDescribe, QStringLiteral("Agender")}));
  // The error stays under the field, so the flush at close reports it.
  EXPECT_EQ(controller->errorText(), kGenderCustomTextError);
  saves.finishNext();
  bool flushed = true;
  // The lambda is kept in a named variable because a coroutine reads its captures through the
  // closure, which must exist until the task ends. The flag starts as true, so a false can only
  // come from flush.
  auto flushing = [&]() -> QCoro::Task<void> { flushed = co_await controller->flush(); };
  runTask(flushing());
  EXPECT_FALSE(flushed);
  EXPECT_EQ(saves.started.size(), 1);  // the same hidden preference again is skipped
}

TEST_F(GenderDisplayControllerTest, EditsDuringAWriteCollapseToTheNewest) {
  auto controller = make();
  controller->setChoice(GenderIdentity::man);
  // With the first write still waiting, these three edits only replace what is to be written next.
  // The second write joins the last choice with the last switch position, and woman is never
  // written.
  controller->setChoice(GenderIdentity::woman);
  controller->setChoice(GenderIdentity::nonBinary);
  controller->setVisible(false);
  ASSERT_EQ(saves.started.size(), 1);  // one write at a time
  saves.finishNext();
  ASSERT_EQ(saves.started.size(), 2);
  EXPECT_EQ(saves.started[1], (Preference{false, GenderIdentity::nonBinary, QString()}));
  saves.finishNext();
  EXPECT_FALSE(controller->isDraining());
  EXPECT_EQ(saves.finished.size(), 2);
  // Back to the saved state: nothing to write.
  controller->setVisible(false);
  EXPECT_EQ(saves.started.size(), 2);
}

TEST_F(GenderDisplayControllerTest, AFailedWriteShowsTheErrorAndRetryWritesAgain) {
  auto controller = make();
  int changes = 0;
  QObject::connect(controller.get(), &GenderDisplayController::changed, [&] { ++changes; });
  controller->setChoice(GenderIdentity::woman);
  // The failed write stays out of finished, and the controller keeps the error until a later write
  // succeeds.
  saves.finishNext(/*fail=*/true);
  EXPECT_TRUE(controller->saveFailed());
  EXPECT_EQ(controller->errorText(), kGenderSaveFailedText);
  EXPECT_GT(changes, 1);
  // A close now: not queued again, reported as failed.
  bool flushed = true;
  auto flushing = [&]() -> QCoro::Task<void> { flushed = co_await controller->flush(); };
  runTask(flushing());
  EXPECT_FALSE(flushed);
  EXPECT_EQ(saves.started.size(), 1);

  // Without any new edit, retry starts a second write at once; only its success clears the error
  // and lets flush report true.
  controller->retry();
  ASSERT_EQ(saves.started.size(), 2);
  saves.finishNext();
  EXPECT_FALSE(controller->saveFailed());
  EXPECT_FALSE(controller->errorText());
  runTask(flushing());
  EXPECT_TRUE(flushed);
}

TEST_F(GenderDisplayControllerTest, FlushWritesThePendingTextAtOnceAndWaitsForIt) {
  auto controller = make();
  // Starts no write, since a shown self-description still lacks its text. The single write below
  // is therefore the one flush makes.
  controller->setChoice(GenderIdentity::selfDescribe);
  controller->setCustomText(QStringLiteral("Bigender"), false);
  EXPECT_TRUE(controller->isDebouncing());
  bool flushed = false;
  bool done = false;
  auto flushing = [&]() -> QCoro::Task<void> {
    flushed = co_await controller->flush();
    done = true;
  };
  // Calling the coroutine runs it until flush has to wait, so the checks below see the state in
  // between. Blocking on it with runTask here would never end, as the write finishes only through
  // finishNext.
  auto running = flushing();
  EXPECT_FALSE(controller->isDebouncing());
  ASSERT_EQ(saves.started.size(), 1);
  EXPECT_FALSE(done);
  saves.finishNext();
  EXPECT_TRUE(waitUntil([&] { return done; }));
  EXPECT_TRUE(flushed);
  advance(1000ms);
  EXPECT_EQ(saves.started.size(), 1);  // the cancelled debounce writes nothing later
}

TEST_F(GenderDisplayControllerTest, NoLongerCurrentOrDisposedNothingIsWritten) {
  auto controller = make();
  controller->setChoice(GenderIdentity::man);
  controller->setChoice(GenderIdentity::woman);  // pending behind the running write
  // Set before the first write ends, so the controller finds it when it would go on to the pending
  // woman. That choice is dropped, and flush still reports true.
  current = false;
  saves.finishNext();
  EXPECT_EQ(saves.started.size(), 1);  // the drain stops: the account moved
  bool flushed = false;
  auto flushing = [&]() -> QCoro::Task<void> { flushed = co_await controller->flush(); };
  runTask(flushing());
  EXPECT_TRUE(flushed);

  // Current again, so that only dispose can be the reason why neither the text typed before it nor
  // the choice made after it is written.
  current = true;
  controller->setCustomText(QStringLiteral("x"), false);
  controller->dispose();
  advance(1000ms);
  controller->setChoice(GenderIdentity::transWoman);
  EXPECT_EQ(saves.started.size(), 1);
}

}  // namespace
}  // namespace zota
