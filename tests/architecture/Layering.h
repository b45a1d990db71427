#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The source tree's layers, top to bottom. A folder of src/core may include its own folder and
// folders of lower layers; folders of one layer may include each other as long as no cycle forms.
namespace layering {

struct Layer {
    QString name;
    QStringList folders;
};

// The layers of src/. "" is the top of src/ itself (the entry point) and "bridge" the
// browsers' native-messaging host; both sit above everything.
[[nodiscard]] const std::vector<Layer>& layers();

// Calls that must not be made where they are, beyond the include rules.
enum class Rule {
    pageErrorText,      // a *PageModel.cpp calls pageErrorDescription: runPageCall gives the page its text
    pageCatchesError,   // a *PageModel.cpp catches a named error type: runPageCall does
    rootSingletonCall,  // AppDelegate::shared() or ShellController::shared() outside App.cpp, AppDelegate.cpp
    backendIncluded,    // platform/linux/ included from outside platform/
};

// A file that still breaks a rule and is let through until it is mended. An entry that no longer
// matches is itself a problem, so the list only shrinks.
struct Allowance {
    QString path;  // as the problems name it, e.g. "core/app/ShellView.cpp"
    Rule rule;
};

// Today's allowances for src/.
[[nodiscard]] const std::vector<Allowance>& allowances();

// Every broken rule, one line each ("path:line: ..."), for the tree under `sourceRoot` (a src/
// folder). Empty when the tree keeps to the layers and the rules, but for `allowed`.
[[nodiscard]] QStringList violations(const QString& sourceRoot, const std::vector<Layer>& layers,
                                     const std::vector<Allowance>& allowed = {});

}  // namespace layering
