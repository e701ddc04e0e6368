// The gender display store over the real sealed record store, its key in the real Secret Service
// (gnome-keyring of scripts/with-test-env.sh): records of the wrong shape are refused, so the card keeps
// the gender line hidden and the settings row's load fails. Needs scripts/with-test-env.sh.
#include "app/services/campus_card/gender_display_preference_store.h"
#include "app/services/campus_card/gender_display_settings.h"

#include "app/base/errors.h"
#include "app/settings/account_record_store.h"
#include "app/settings/data_key_store.h"
#include "app/settings/school_domains.h"
#include "app/net/secure_store.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "testing/coroutine_runner.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;

const QString kOwner = QStringLiteral("2023010001");

class SignedInSession : public SchoolSessionController {
 public:
  SignedInSession() {
    auto record = std::make_shared<MoodleLoginResult>();
    record->token = QStringLiteral("stand-in");
    record->siteInfo = std::make_shared<const MoodleSiteInfo>();
    setLoginRecord(kOwner, std::move(record), QStringLiteral("secret"));
  }
};

TEST(GenderDisplayStorePeer, RecordsOfAnotherShapeAreRefusedAndTheLineStaysHidden) {
  if (qEnvironmentVariable("ZOTA_TEST_ENV") != "1") GTEST_SKIP() << "needs scripts/with-test-env.sh";
  plugins::KeychainSecureStorage storage;
  QTemporaryDir folder;
  DataKeyStore keys(storage, folder.path());
  AccountRecordStore records(folder.path(), AccountRecordStore::dataKeyProvider(keys));
  GenderDisplayPreferenceStore store(records);

  // A valid record round-trips through the sealed file.
  int notified = 0;
  QObject::connect(&store, &GenderDisplayPreferenceStore::changed, [&] { ++notified; });
  EXPECT_EQ(runTask(store.load(kOwner)), EcardGenderDisplayPreference::defaults());
  runTask(store.save(kOwner, {true, GenderIdentity::transMan, QString()}, [] { return true; }));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(runTask(store.load(kOwner + QStringLiteral("@") + schoolMailDomain())).choice, GenderIdentity::transMan);

  const char* refused[] = {
      R"({"schema":1,"visible":true,"choice":null,"custom":"","more":true})",
      R"({"schema":2,"visible":true,"choice":null,"custom":""})",
      R"({"schema":1.0,"visible":true,"choice":null,"custom":""})",
      R"({"schema":1,"visible":true,"choice":"demigirl","custom":""})",
      R"({"schema":1,"visible":true,"choice":"selfDescribe","custom":"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一"})",
      R"({"schema":1,"visible":true,"choice":"selfDescribe","custom":"Agender\u2028"})",
  };
  for (const char* text : refused) {
    runTask(records.writeAccountRecord(kOwner, kGenderDisplayRecordName, parseJson(text)));
    try {
      runTask(store.load(kOwner));
      ADD_FAILURE() << "accepted " << text;
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), kInvalidGenderDisplayPreference) << text;
    }
    // The settings row: its load fails, and a tap offers the toast and a reload instead of the sheet.
    SignedInSession session;
    GenderDisplaySettingsEntryState row(&session, &store);
    row.start();
    EXPECT_TRUE(waitUntil([&] { return row.loadFailed(); })) << text;
    EXPECT_FALSE(row.loadedPreference());
  }

  // Owners: none without a local part; a stale test refuses the save before anything is written.
  EXPECT_THROW(runTask(store.load(QStringLiteral("@") + schoolMailDomain())), StateError);
  EXPECT_THROW(runTask(store.save(QStringLiteral(" "), EcardGenderDisplayPreference::defaults(), [] { return true; })), StateError);
  EXPECT_THROW(runTask(store.save(kOwner, EcardGenderDisplayPreference::defaults(), [] { return false; })), StateError);
  EXPECT_EQ(notified, 1);
  runTask(SecureStore(storage, SecureStoreOptionSet::installation).remove(AccountRecordStore::recordKeyName));
}

}  // namespace
}  // namespace zota
