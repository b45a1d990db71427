/*
 * Keeps one instance of each platform backend and hands out references to it. A getter builds the
 * default on first use, unless a setter has already filled the slot, and later calls return that
 * same object. The registry keeps ownership, so a reference lasts no longer than the backend
 * behind it, which a setter can replace. Some slots are guarded by the shared mutex; the others
 * are read and written without it and rely on being used from one thread.
 */
#include "platform/Services.h"

#include "platform/AudioOutput.h"
#include "platform/AudioRecorder.h"
#include "platform/DesktopOpener.h"
#include "platform/FilePicker.h"
#include "platform/GlobalHotkey.h"
#include "platform/NeighbourTable.h"
#include "platform/Notifications.h"
#include "platform/ScreenGrabber.h"
#include "platform/SecretStore.h"
#include "platform/ServiceAdvertiser.h"
#include "platform/SleepInhibitor.h"
#include "platform/Speech.h"
#include "platform/TextRecognizer.h"
#include "platform/WindowSystem.h"

namespace platform {

// The local static is built on the first call, which C++ makes thread-safe, and destroyed at
// process exit.
Services& Services::instance() {
    static Services services;
    return services;
}

// Defined here because the header only forward-declares the backends, and unique_ptr needs their
// complete types to delete them.
Services::Services() = default;
Services::~Services() = default;

void Services::shutdown() {
    std::unique_lock lock(m_mutex);
    // Moved out first: a backend's destructor may call back into the registry.
    auto recognizer = std::move(m_textRecognizer);
    auto hotkey = std::move(m_globalHotkey);
    auto grabber = std::move(m_screenGrabber);
    auto windows = std::move(m_windowSystem);
    auto speech = std::move(m_speechCommand);
    auto synthesizer = std::move(m_speechSynthesizer);
    auto audio = std::move(m_audioOutput);
    auto recorder = std::move(m_audioRecorder);
    auto opener = std::move(m_desktopOpener);
    auto advertiser = std::move(m_serviceAdvertiser);
    auto inhibitor = std::move(m_sleepInhibitor);
    auto picker = std::move(m_filePicker);
    auto notifications = std::move(m_notifications);
    auto secrets = std::move(m_secretStore);
    // Released before the locals are destroyed at the closing brace: the mutex is not recursive,
    // so a destructor calling a locking getter would otherwise deadlock. The locals go in reverse
    // order, the secret store first and the recognizer last. A getter called from now on finds its
    // slot empty and builds a new backend.
    lock.unlock();
}

SecretStore& Services::secretStore() {
    std::lock_guard lock(m_mutex);
    // The factory runs under the lock, so two threads asking at once get the same store. It must
    // not call a locking method of this class itself.
    if (!m_secretStore) m_secretStore = makeLibsecretStore();
    return *m_secretStore;
}

void Services::setSecretStore(std::unique_ptr<SecretStore> store) {
    std::lock_guard lock(m_mutex);
    // Passing null empties the slot, and the next secretStore() builds the default again. The
    // replaced store is destroyed while the lock is held.
    m_secretStore = std::move(store);
}

Notifications& Services::notifications() {
    // Without a lock, two threads could both find the slot empty; the main-thread rule is what
    // keeps this to one instance.
    if (!m_notifications) m_notifications = makeFreedesktopNotifications();
    return *m_notifications;
}

void Services::setNotifications(std::unique_ptr<Notifications> notifications) {
    m_notifications = std::move(notifications);
}

// Screen reading for the writing-feedback overlay.

WindowSystem& Services::windowSystem() {
    std::lock_guard lock(m_mutex);
    // Whichever thread asks first runs the factory, so the main thread has to make that first
    // call.
    if (!m_windowSystem) m_windowSystem = makeWindowSystem();
    return *m_windowSystem;
}

void Services::setWindowSystem(std::unique_ptr<WindowSystem> windows) {
    std::lock_guard lock(m_mutex);
    m_windowSystem = std::move(windows);
}

ScreenGrabber& Services::screenGrabber() {
    std::lock_guard lock(m_mutex);
    if (!m_screenGrabber) m_screenGrabber = makeScreenGrabber();
    return *m_screenGrabber;
}

void Services::setScreenGrabber(std::unique_ptr<ScreenGrabber> grabber) {
    std::lock_guard lock(m_mutex);
    m_screenGrabber = std::move(grabber);
}

TextRecognizer& Services::textRecognizer() {
    std::lock_guard lock(m_mutex);
    if (!m_textRecognizer) m_textRecognizer = makeTesseractRecognizer();
    // The lock covers finding or building the recognizer, not the calls made on it afterwards.
    return *m_textRecognizer;
}

void Services::setTextRecognizer(std::unique_ptr<TextRecognizer> recognizer) {
    std::lock_guard lock(m_mutex);
    m_textRecognizer = std::move(recognizer);
}

GlobalHotkey& Services::globalHotkey() {
    std::lock_guard lock(m_mutex);
    if (!m_globalHotkey) m_globalHotkey = makeGlobalHotkey();
    return *m_globalHotkey;
}

void Services::setGlobalHotkey(std::unique_ptr<GlobalHotkey> hotkey) {
    std::lock_guard lock(m_mutex);
    m_globalHotkey = std::move(hotkey);
}
// Speech and the sound output.

SpeechCommand& Services::speechCommand() {
    std::lock_guard lock(m_mutex);
    if (!m_speechCommand) m_speechCommand = makeEspeakSpeechCommand();
    return *m_speechCommand;
}

void Services::setSpeechCommand(std::unique_ptr<SpeechCommand> command) {
    std::lock_guard lock(m_mutex);
    m_speechCommand = std::move(command);
}

SpeechSynthesizer& Services::speechSynthesizer() {
    std::lock_guard lock(m_mutex);
    // This slot is independent of the speech command: asking for one does not build the other.
    if (!m_speechSynthesizer) m_speechSynthesizer = makeQtSpeechSynthesizer();
    return *m_speechSynthesizer;
}

void Services::setSpeechSynthesizer(std::unique_ptr<SpeechSynthesizer> synthesizer) {
    std::lock_guard lock(m_mutex);
    m_speechSynthesizer = std::move(synthesizer);
}

AudioOutput& Services::audioOutput() {
    std::lock_guard lock(m_mutex);
    if (!m_audioOutput) m_audioOutput = makePactlAudioOutput();
    return *m_audioOutput;
}

void Services::setAudioOutput(std::unique_ptr<AudioOutput> output) {
    std::lock_guard lock(m_mutex);
    m_audioOutput = std::move(output);
}

AudioRecorder& Services::audioRecorder() {
    // The setter touches this slot without the mutex too, so both must stay on the same thread.
    if (!m_audioRecorder) m_audioRecorder = makeQtAudioRecorder();
    return *m_audioRecorder;
}

void Services::setAudioRecorder(std::unique_ptr<AudioRecorder> recorder) { m_audioRecorder = std::move(recorder); }

DesktopOpener& Services::desktopOpener() {
    std::lock_guard lock(m_mutex);
    if (!m_desktopOpener) m_desktopOpener = makeXdgDesktopOpener();
    return *m_desktopOpener;
}

void Services::setDesktopOpener(std::unique_ptr<DesktopOpener> opener) {
    std::lock_guard lock(m_mutex);
    m_desktopOpener = std::move(opener);
}

// Dispatch Mode.

ServiceAdvertiser& Services::serviceAdvertiser() {
    if (!m_serviceAdvertiser) m_serviceAdvertiser = makeAvahiServiceAdvertiser();
    // Starting is left to the caller, who can connect to established() and failed() before calling
    // start().
    return *m_serviceAdvertiser;
}

void Services::setServiceAdvertiser(std::unique_ptr<ServiceAdvertiser> advertiser) {
    m_serviceAdvertiser = std::move(advertiser);
}

SleepInhibitor& Services::sleepInhibitor() {
    if (!m_sleepInhibitor) m_sleepInhibitor = makeLogindSleepInhibitor();
    return *m_sleepInhibitor;
}

void Services::setSleepInhibitor(std::unique_ptr<SleepInhibitor> inhibitor) {
    m_sleepInhibitor = std::move(inhibitor);
}

NeighbourTable& Services::neighbourTable() {
    if (!m_neighbourTable) m_neighbourTable = makeNetlinkNeighbourTable();
    return *m_neighbourTable;
}

void Services::setNeighbourTable(std::unique_ptr<NeighbourTable> table) {
    // The earlier table is destroyed at once, so a reference taken from neighbourTable() before
    // this must not be used again.
    m_neighbourTable = std::move(table);
}

FilePicker& Services::filePicker() {
    std::lock_guard lock(m_mutex);
    if (!m_filePicker) m_filePicker = makeQtFilePicker();
    // The lock ends with this return, so a dialog waiting for the user does not hold up the other
    // getters.
    return *m_filePicker;
}

void Services::setFilePicker(std::unique_ptr<FilePicker> picker) {
    std::lock_guard lock(m_mutex);
    m_filePicker = std::move(picker);
}

}  // namespace platform
