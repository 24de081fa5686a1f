/*
 * Routes each popup either to Qt's own modal menu or, while a PopupMenuScript lives, to that
 * script, which records the call and answers from its queue of ids. The script puts itself into
 * the file-level pointer when it is made. When destroyed, it clears the pointer only if it is
 * still the one installed.
 */
#include "shell/popup_menu.h"

#include <QAction>
#include <QMenu>

namespace {

PopupMenuScript* g_script = nullptr;

std::vector<PopupEntry> entries_of(const QMenu& menu) {
    std::vector<PopupEntry> entries;
    for (const QAction* action : menu.actions()) {
        entries.push_back({action->isSeparator() ? 0 : action->data().toInt(), action->text(),
                           action->isEnabled()});
    }
    return entries;
}

}  // namespace

int popup_menu(QMenu* menu, const QPoint& global_position) {
    if (g_script != nullptr) {
        return g_script->take({menu->objectName(), global_position, entries_of(*menu)});
    }
    QAction* chosen = menu->exec(global_position);
    return chosen != nullptr ? chosen->data().toInt() : 0;
}

PopupMenuScript::PopupMenuScript() {
    g_script = this;
}

PopupMenuScript::~PopupMenuScript() {
    if (g_script == this) g_script = nullptr;
}

// The entries are copied before the call is moved into the record, because the check below still
// needs them.
int PopupMenuScript::take(PopupCall call) {
    std::vector<PopupEntry> entries = call.entries;
    calls_.push_back(std::move(call));
    if (choices_.empty()) return 0;
    int id = choices_.front();
    choices_.pop_front();
    for (const PopupEntry& entry : entries) {
        // A queued 0 never matches, not even a separator's 0. An id missing from the menu gives 0,
        // just as a greyed entry does.
        if (id != 0 && entry.id == id) return entry.enabled ? id : 0;
    }
    return 0;
}
