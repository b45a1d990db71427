/*
 * Builds the profile page's data in two branches: reviews, each with its list of criteria, and
 * plans, each wrapping a body that holds the schedule. List entries are built by the `decode` of
 * their own type. Scores, totals and the percentage are taken as received; nothing here recomputes
 * or cross-checks them.
 */
#include "service/NativeProfileWorkspace.h"

#include "common/Text.h"

using common::JsonReader;
using common::key;

NativeProfileCriterion NativeProfileCriterion::decode(const JsonReader& r) {
    return {r.string(key("name")), r.integer(key("score")), r.integer(key("scoreMax"))};
}

NativeProfileReview NativeProfileReview::decode(const JsonReader& r) {
    NativeProfileReview review;
    review.id = r.string(key("id"));
    review.subject = r.string(key("subject"));
    review.level = r.string(key("level"));
    review.totalScore = r.integer(key("totalScore"));
    review.totalMax = r.integer(key("totalMax"));
    // Read with number() into a double, unlike the integer scores, so a fraction such as 72.5 is
    // kept.
    review.pct = r.number(key("pct"));
    review.date = r.string(key("date"));
    review.missingCount = r.optInteger(key("missingCount"));
    review.criteria = r.list<NativeProfileCriterion>(key("criteria"));
    return review;
}

NativeProfilePlanItem NativeProfilePlanItem::decode(const JsonReader& r) {
    // Positional values, all strings or optional strings: keep them in the header's declaration
    // order, because swapping `id` and `date`, say, still compiles.
    return {r.string(key("id")),           r.string(key("date")),           r.string(key("type")),
            r.optString(key("criterion")), r.optString(key("instruction")), r.string(key("status"))};
}

NativeProfilePlanBody NativeProfilePlanBody::decode(const JsonReader& r) {
    return {r.string(key("essayType")),    r.string(key("deadline")),
            r.integer(key("targetTotal")), r.integer(key("currentTotal")),
            r.string(key("intensity")),    r.list<NativeProfilePlanItem>(key("schedule"))};
}

NativeProfilePlan NativeProfilePlan::decode(const JsonReader& r) {
    return {r.string(key("id")), r.string(key("subject")), r.string(key("level")),
            r.decode<NativeProfilePlanBody>(key("plan"))};
}

NativeProfileWorkspace NativeProfileWorkspace::decode(const JsonReader& r) {
    return {r.list<NativeProfileReview>(key("reviews")), r.list<NativeProfilePlan>(key("plans"))};
}
