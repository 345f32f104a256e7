#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vellumo {

// The form's symbols, our own SVGs named like the symbols they stand for
// (resources/icons/support/<name>.svg).
class SupportIcon {
public:
    static QIcon icon(const QString& symbol);
    static QPixmap pixmap(const QString& symbol, int size);
    // Whether the build carries that symbol.
    static bool exists(const QString& symbol);
};

}  // namespace vellumo
