#include "shell/window_icon.h"

// Resources linked from a static library must be registered by name.
static void register_resources() {
    Q_INIT_RESOURCE(zelvo);
}

QIcon window_icon() {
    static const bool registered = (register_resources(), true);
    (void)registered;
    QIcon icon;
    for (int size : {16, 32, 48, 256}) {
        icon.addFile(QStringLiteral(":/icons/zelvo-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

QString window_icon_resource() {
    window_icon();
    return QStringLiteral(":/icons/zelvo-256.png");
}
