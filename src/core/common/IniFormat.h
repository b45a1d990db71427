#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QVariant>

namespace common {

// The INI format of QSettings (IniFormat, as Qt 6 writes it on Linux), read and written in
// memory so that the app can keep its settings file itself: the file earlier versions wrote
// reads with the same keys and the same value types, and what this writes reads back in them.
// Keys are full paths ("section/key"; keys of the [General] section have no section), compared
// case-sensitively. Values keep what QSettings made of them: text, lists of text, Booleans and
// numbers as text, byte arrays, and other types through QDataStream ("@Variant(…)").
class IniFormat {
public:
    using Entries = QMap<QString, QVariant>;

    // Everything the text holds; what cannot be parsed is skipped, as QSettings skips it.
    [[nodiscard]] static Entries read(QByteArrayView text);
    // The whole file for these entries: sections in name order, [General] first, keys sorted.
    [[nodiscard]] static QByteArray write(const Entries& entries);
    // A key as QSettings stores it: no leading, trailing or doubled slashes.
    [[nodiscard]] static QString normalizedKey(const QString& key);
};

}  // namespace common
