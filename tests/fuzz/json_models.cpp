// The strict JSON reader and every wire model's decode: any bytes either decode or throw the
// decoder's error, never anything worse.
#include "FuzzInput.h"
#include "common/JsonReader.h"
#include "common/StandardJson.h"
#include "service/NativeAccount.h"
#include "service/NativeCompletionCeremony.h"
#include "service/NativeDispatchSnapshot.h"
#include "service/NativeMissionPreferences.h"
#include "service/NativeProfileWorkspace.h"
#include "service/NativeReminder.h"
#include "service/NativeSyncStatus.h"
#include "service/NativeTodayModel.h"
#include "service/NativeWorkContext.h"

namespace {

// Catches the refusal for each model separately, so one that does not fit the document does not
// keep the next from being tried.
template <class Model>
void tryDecode(const common::JsonReader& reader) {
    try {
        (void)Model::decode(reader);
    } catch (const common::JsonDecodeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    // Taken before the reader is built, because fromDocument may throw and the answer is needed
    // once it has not.
    const bool standard = common::isStandardJson(input);
    // Held as an optional so that it can be filled inside the try block and still be used after
    // it.
    std::optional<common::JsonReader> reader;
    try {
        reader = common::JsonReader::fromDocument(input);
    } catch (const common::JsonDecodeError&) {
        return 0;
    }
    // The comparison goes one way: input that the check accepts but the reader refuses has already
    // returned above without a trap.
    if (!standard) __builtin_trap();  // the reader took what the check refused
    // One document goes to every model whatever its shape, so most calls may well end in a
    // refusal. The decoded values are dropped; what matters is that nothing but JsonDecodeError
    // comes out.
    tryDecode<NativeTodayResponse>(*reader);
    tryDecode<NativeTodayModel>(*reader);
    tryDecode<NativeWorkContextResponse>(*reader);
    tryDecode<NativeOptionalWorkContextResponse>(*reader);
    tryDecode<NativeMissionCompletionResponse>(*reader);
    tryDecode<NativeLatestCompletionResponse>(*reader);
    tryDecode<NativeMissionHomeworkUploadResponse>(*reader);
    tryDecode<NativeDispatchSnapshot>(*reader);
    tryDecode<NativeMissionPreferencesResponse>(*reader);
    tryDecode<NativeWorkPreferencesResponse>(*reader);
    tryDecode<NativeSubjectCatalogResponse>(*reader);
    tryDecode<NativeProfileWorkspace>(*reader);
    tryDecode<NativeRemindersResponse>(*reader);
    tryDecode<NativeSyncStarted>(*reader);
    tryDecode<NativeSyncStatus>(*reader);
    tryDecode<NativeUsernameAvailability>(*reader);
    return 0;
}
