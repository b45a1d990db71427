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

// Every broken rule, one line each ("path:line: ..."), for the tree under `sourceRoot` (a src/
// folder). Empty when the tree keeps to the layers.
[[nodiscard]] QStringList violations(const QString& sourceRoot, const std::vector<Layer>& layers);

}  // namespace layering
