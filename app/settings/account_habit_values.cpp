/*
 * Decides which values each account habit may hold and reconciles three copies of such data: a
 * common base, the local side and the remote side. Checking runs from parseHabitValues through
 * validateHabit to a predicate for the key, and a refusal surfaces as FormatError. Each merge
 * starts from remote and replays onto it what local changed since base, where a key missing from
 * local counts as a removal. The merges do not check values against the vocabulary. Radar rules
 * get a finer merge by sender, and personal settings are cut to their limits last.
 */
#include "app/settings/account_habit_values.h"

#include "app/base/errors.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zota {

namespace {

struct TextHabit {
  const char* key;
  std::vector<const char*> allowed;
};

// The order matters, since enumeratedHabitKeys hands the keys out as they are listed here. Values
// are matched exactly, so "Dark" is refused where "dark" is allowed.
const std::vector<TextHabit>& textHabits() {
  static const std::vector<TextHabit> habits = {
      {"lernio.dashboard.date_filter", {"all", "overdue", "next7Days", "next30Days", "next3Months", "next6Months"}},
      {"lernio.dashboard.sort_mode", {"byDates", "byCourses"}},
      {"lernio.course.view", {"sections", "assignments", "announcements", "files", "grades"}},
      {"schedule.week_layout", {"grid", "list"}},
      {"mail.sort_order", {"newestFirst", "oldestFirst"}},
      {"mail.compose.signature", {"none", "zota-qx"}},
      {"app.appearance.theme_mode", {"system", "light", "dark"}},
      {"app.appearance.language_mode", {"chinese", "traditionalChinese", "english"}},
      {"app.appearance.schedule_today_accent", {"blue", "teal", "amber", "violet"}},
  };
  return habits;
}

const std::vector<const char*>& booleanHabitNames() {
  static const std::vector<const char*> names = {"schedule.show_deadlines", "mail.unread_only",
                                                 "app.appearance.ios_liquid_glass_enabled",
                                                 "app.appearance.schedule_today_highlight_enabled"};
  return names;
}

const std::vector<const char*> kRadarCategories = {"direct", "deadline", "action", "event",
                                                   "notice", "system", "lowPriority"};

// Both ends are inclusive, and a value that jsonInt64 gives no number for is refused. For 5 to
// 120, both 5 and 120 pass, while 4, 121 and the floating-point 15.0 fail.
bool isIntegerIn(const Json& value, qint64 low, qint64 high) {
  const auto number = jsonInt64(value);
  return number && *number >= low && *number <= high;
}

// Text limits count UTF-16 code units, not bytes: an emoji of four UTF-8 bytes counts as 2.
qsizetype utf16Length(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).size(); }

// The two quiet bounds are checked one by one, so quietStart may be greater than quietEnd. The
// number of leads is independent of count.
bool isDeadlinePolicy(const Json& value) {
  if (!value.is_object()) return false;
  static const std::set<std::string> allowed = {"mode", "count", "leads", "quietStart", "quietEnd"};
  for (const auto& item : value.items()) {
    if (!allowed.count(item.key())) return false;
  }
  // Every key is known to be allowed by now, so an equal size means that all five are present and
  // the at() calls below cannot miss.
  if (value.size() != allowed.size()) return false;
  const Json& mode = value.at("mode");
  if (!mode.is_string() || (mode != "smart" && mode != "fixed")) return false;
  if (!isIntegerIn(value.at("count"), 1, 3)) return false;
  const Json& leads = value.at("leads");
  if (!leads.is_array() || leads.empty() || leads.size() > 3) return false;
  for (const Json& lead : leads) {
    if (!isIntegerIn(lead, 30, 2880)) return false;
  }
  return isIntegerIn(value.at("quietStart"), 0, 1439) && isIntegerIn(value.at("quietEnd"), 0, 1439);
}

// An empty list is valid, and repeated senders are not refused here; indexRulesBySender keeps the
// last rule of each.
bool isRadarRuleList(const Json& value) {
  if (!value.is_array() || value.size() > size_t(kMaxRadarRules)) return false;
  for (const Json& rule : value) {
    if (!rule.is_object() || rule.size() != 3) return false;
    const auto sender = rule.find("sender");
    const auto category = rule.find("category");
    const auto enabled = rule.find("enabled");
    if (sender == rule.end() || category == rule.end() || enabled == rule.end()) return false;
    if (!sender->is_string() || utf16Length(sender->get_ref<const std::string&>()) > 320) return false;
    if (!category->is_string() ||
        std::none_of(kRadarCategories.begin(), kRadarCategories.end(),
                     [&](const char* name) { return *category == name; })) {
      return false;
    }
    if (!enabled->is_boolean()) return false;
  }
  return true;
}

bool isHabitAllowed(const std::string& key, const Json& value) {
  for (const TextHabit& habit : textHabits()) {
    if (key == habit.key) {
      return value.is_string() && std::any_of(habit.allowed.begin(), habit.allowed.end(),
                                              [&](const char* name) { return value == name; });
    }
  }
  for (const char* name : booleanHabitNames()) {
    if (key == name) return value.is_boolean();
  }
  if (key == "course_reminders.lead_minutes") return isIntegerIn(value, 5, 120);
  if (key == "study.organization_prompt") {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.find('\0') == std::string::npos && utf16Length(text) <= 8000;
  }
  if (key == "deadline_reminders.policy") return isDeadlinePolicy(value);
  if (key == "mail.radar.rules") return isRadarRuleList(value);
  return false;
}

// Static, so that memberOr can return a reference that outlives the call.
const Json& nullJson() {
  static const Json null;
  return null;
}

// A member's value, or null when absent (or when the container is not an object).
const Json& memberOr(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullJson();
  const auto it = object.find(key);
  return it == object.end() ? nullJson() : *it;
}

// Tells a member stored as null from an absent one, which memberOr cannot. takeLocal needs this to
// choose between copying and erasing.
bool hasMember(const Json& object, const std::string& key) { return object.is_object() && object.contains(key); }

bool isRadarKey(const std::string& key) { return key == "mail.radar.rules" || key == "habit:mail.radar.rules"; }

// Keys of the objects given, first appearance first.
std::vector<std::string> unionOfKeys(std::initializer_list<const Json*> sides) {
  std::vector<std::string> keys;
  std::set<std::string> seen;
  for (const Json* side : sides) {
    if (!side->is_object()) continue;
    for (const auto& item : side->items()) {
      if (seen.insert(item.key()).second) keys.push_back(item.key());
    }
  }
  return keys;
}

// Absence on the local side is a result too: it removes the key, even if remote has changed the
// value.
void takeLocal(Json& result, const Json& local, const std::string& key) {
  if (hasMember(local, key)) {
    result[key] = local.at(key);
  } else {
    result.erase(key);
  }
}

// Turns the rule list of an entry into an object from sender to whole rule, so that rules can be
// merged by key like other members. A side without an array under "value" gives an empty index,
// and the last rule wins for a repeated sender.
Json indexRulesBySender(const Json& side) {
  Json index = Json::object();
  const Json& rules = memberOr(side, "value");
  if (!rules.is_array()) return index;
  for (const Json& rule : rules) {
    const Json& sender = memberOr(rule, "sender");
    if (!rule.is_object() || !sender.is_string()) throw FormatError(QStringLiteral("Invalid radar rule"));
    index[sender.get<std::string>()] = rule;
  }
  return index;
}

qsizetype jsonLength(const Json& value) { return qsizetype(value.dump().size()); }

// Bytes a member adds to its object's JSON text: key, colon, value and a comma (an upper bound).
qsizetype memberLength(const std::string& key, const Json& value) { return jsonLength(Json(key)) + jsonLength(value) + 2; }

bool hasPrefix(const std::string& key, const char* prefix) { return key.rfind(prefix, 0) == 0; }

// Drops members only the remote side brought, greatest key first, until the map fits its limits.
void cutToPersonalSettingsLimits(Json& merged, const Json& local) {
  constexpr qsizetype kMaxMembersPerKind = 500;
  constexpr qsizetype kMaxCourseDisplayBytes = 65536;
  constexpr qsizetype kMaxMapBytes = 524288;
  struct Kind {
    const char* prefix;
    qsizetype count = 0;
  };
  Kind entries{"entry:"}, names{"name:"}, hidden{"hidden:"};
  // Course display JSON: {"schema":2,"names":{},"hidden":[],"order":[...]}; a name adds "id":"name",
  // a hidden id adds its digits and a comma.
  qsizetype displayBytes = 44 + jsonLength(memberOr(merged, "order"));
  // Starts at 2 for the braces. A member "name:1" with value "A" then adds 8 + 3 + 2 = 13 here,
  // and 3 + 3 + 2 = 8 to displayBytes, where its key is just "1".
  qsizetype mapBytes = 2;
  std::vector<std::string> droppable;
  for (const auto& item : merged.items()) {
    const std::string& key = item.key();
    mapBytes += memberLength(key, item.value());
    if (hasPrefix(key, "entry:")) ++entries.count;
    if (hasPrefix(key, "name:")) {
      ++names.count;
      displayBytes += memberLength(key.substr(5), item.value());
    }
    if (hasPrefix(key, "hidden:")) {
      ++hidden.count;
      displayBytes += qsizetype(key.size()) - 7 + 1;
    }
    // A member that local also holds is never a candidate, even when its value came from remote.
    if (!hasMember(local, key)) droppable.push_back(key);
  }
  const auto fits = [&] {
    return entries.count <= kMaxMembersPerKind && names.count <= kMaxMembersPerKind &&
           hidden.count <= kMaxMembersPerKind && displayBytes <= kMaxCourseDisplayBytes && mapBytes <= kMaxMapBytes;
  };
  if (fits()) return;
  // Descending order puts "name:" keys before "hidden:" keys before "entry:" keys, so names are
  // considered first.
  std::sort(droppable.begin(), droppable.end(), std::greater<>());
  // Only a member of a kind that is over its limit is dropped, so a full course list never costs entries.
  for (const std::string& key : droppable) {
    if (fits()) break;
    const Json& value = merged.at(key);
    const bool isEntry = hasPrefix(key, "entry:");
    const bool isName = hasPrefix(key, "name:");
    const bool isHidden = hasPrefix(key, "hidden:");
    const bool displayOver = displayBytes > kMaxCourseDisplayBytes;
    // A map over its total size makes any candidate eligible, whatever its prefix. Otherwise a key
    // is passed over unless its own kind is too numerous or, for names and hidden ids, the display
    // JSON is too long.
    const bool wanted = (isEntry && entries.count > kMaxMembersPerKind) ||
                        (isName && (names.count > kMaxMembersPerKind || displayOver)) ||
                        (isHidden && (hidden.count > kMaxMembersPerKind || displayOver)) || mapBytes > kMaxMapBytes;
    if (!wanted) continue;
    // The sizes must be subtracted before the erase, because value refers into merged.
    mapBytes -= memberLength(key, value);
    if (isEntry) --entries.count;
    if (isName) {
      --names.count;
      displayBytes -= memberLength(key.substr(5), value);
    }
    if (isHidden) {
      --hidden.count;
      displayBytes -= qsizetype(key.size()) - 7 + 1;
    }
    merged.erase(key);
  }
}

}  // namespace

// Nine text keys, four boolean keys and the four below make 17. A key added to either table
// appears here by itself, but one with its own branch in isHabitAllowed must also be listed here.
const QStringList& habitKeys() {
  static const QStringList keys = [] {
    QStringList all = enumeratedHabitKeys() + booleanHabitKeys();
    all << "course_reminders.lead_minutes" << "study.organization_prompt" << "deadline_reminders.policy"
        << "mail.radar.rules";
    return all;
  }();
  return keys;
}

const QStringList& enumeratedHabitKeys() {
  static const QStringList keys = [] {
    QStringList list;
    for (const TextHabit& habit : textHabits()) list << QString::fromLatin1(habit.key);
    return list;
  }();
  return keys;
}

const QStringList& booleanHabitKeys() {
  static const QStringList keys = [] {
    QStringList list;
    for (const char* name : booleanHabitNames()) list << QString::fromLatin1(name);
    return list;
  }();
  return keys;
}

void validateHabit(const QString& key, const Json& value) {
  if (!isHabitAllowed(key.toStdString(), value)) throw FormatError(QStringLiteral("Invalid account habit: ") + key);
}

Json parseHabitValues(const Json& value) {
  // Just 17 keys are known, so an object over the cap would fail later anyway. Testing the size
  // first gives it this message before any entry is read.
  if (!value.is_object() || value.size() > size_t(kMaxHabitEntries)) throw FormatError(QStringLiteral("Invalid habits"));
  for (const auto& item : value.items()) {
    const Json& entry = item.value();
    const Json& source = memberOr(entry, "source");
    if (!entry.is_object() || entry.size() != 2 || !entry.contains("value") ||
        !(source == "explicit" || source == "legacy")) {
      throw FormatError(QStringLiteral("Invalid habit source"));
    }
    validateHabit(qStringOf(item.key()), entry.at("value"));
  }
  return value;
}

// With base 1, local 2 and remote 3 the result is 2; with base 1, remote 5 and no local value the
// key goes. The references b, l and r point into the inputs, so changing result does not disturb
// them.
Json mergeHabitValues(const Json& base, const Json& local, const Json& remote) {
  Json result = remote.is_object() ? remote : Json::object();
  for (const std::string& key : unionOfKeys({&base, &local, &remote})) {
    const Json& b = memberOr(base, key);
    const Json& l = memberOr(local, key);
    const Json& r = memberOr(remote, key);
    if (jsonDeepEquals(l, b) || jsonDeepEquals(l, r)) continue;  // remote's value, or its absence, stays
    if (isRadarKey(key) && l.is_object() && r.is_object()) {
      result[key] = mergeRadarRules(b, l, r);
      continue;
    }
    takeLocal(result, local, key);
  }
  return result;
}

Json mergePersonalSettings(const Json& base, const Json& local, const Json& remote) {
  Json result = remote.is_object() ? remote : Json::object();
  // Keys that only remote has are left out: result already holds them, and local has no change to
  // apply.
  for (const std::string& key : unionOfKeys({&base, &local})) {
    const Json& b = memberOr(base, key);
    const Json& l = memberOr(local, key);
    const Json& r = memberOr(remote, key);
    if (jsonDeepEquals(b, l)) continue;
    // A value taken over from an old device never overrides one the account already has.
    if (hasPrefix(key, "habit:") && l.is_object() && memberOr(l, "source") == "legacy" && hasMember(remote, key)) {
      continue;
    }
    // The legacy test comes first, so a legacy local rule list is not merged by sender when remote
    // already has the key.
    if (isRadarKey(key) && l.is_object() && r.is_object()) {
      result[key] = mergeRadarRules(b, l, r);
      continue;
    }
    takeLocal(result, local, key);
  }
  // Runs after the last key, since the limits apply to what both sides hold together.
  cutToPersonalSettingsLimits(result, local);
  return result;
}

// Take a and b in base, a changed locally, and remote holding c and an unchanged a. The result is
// local's a and remote's c; b goes, because local left it alone and remote removed it. The source
// of the result is "explicit" whatever the inputs say.
Json mergeRadarRules(const Json& base, const Json& local, const Json& remote) {
  const Json b = indexRulesBySender(base);
  const Json l = indexRulesBySender(local);
  const Json r = indexRulesBySender(remote);
  // One rule per sender, merged as one value: the local change since the base wins, else remote stays.
  Json merged = r;
  for (const std::string& sender : unionOfKeys({&b, &l})) {
    if (jsonDeepEquals(memberOr(b, sender), memberOr(l, sender))) continue;
    takeLocal(merged, l, sender);
  }
  std::vector<QString> senders;
  for (const auto& item : merged.items()) senders.push_back(qStringOf(item.key()));
  // UTF-16 code unit order.
  std::sort(senders.begin(), senders.end());
  if (senders.size() > size_t(kMaxRadarRules)) {
    // The partition moves local senders to the front and keeps each group sorted, so the resize
    // cuts the greatest remote-only senders first. With 80 local and 80 remote senders, 20 remote
    // ones remain. The second sort then joins both groups in one order again.
    std::stable_partition(senders.begin(), senders.end(),
                          [&](const QString& sender) { return l.contains(sender.toStdString()); });
    senders.resize(size_t(kMaxRadarRules));
    std::sort(senders.begin(), senders.end());
  }
  Json rules = Json::array();
  for (const QString& sender : senders) rules.push_back(merged.at(sender.toStdString()));
  return Json{{"value", std::move(rules)}, {"source", "explicit"}};
}

}  // namespace zota
