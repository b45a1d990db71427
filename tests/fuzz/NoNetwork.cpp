// The page code linked into the targets also holds its fetches; no target ever calls them.
#include "service/ToolsAPI.h"

QCoro::Task<QByteArray> ToolsAPI::request(QString, QByteArray, std::optional<QByteArray>, bool,
                                          std::optional<QString>) {
    __builtin_trap();
}
