#pragma once
// The one way the window shows a popup menu. Each entry of the program's menus carries
// its command id as the action's data; the choice comes back as that id.
//
// Tests install a PopupMenuScript: every popup is then recorded (with the entries as
// they were at that moment) and answered from it instead of being shown. Window thread only.
#include <QPoint>
#include <QString>
#include <deque>
#include <string>
#include <vector>

class QMenu;

// Shows the menu at a global position; the chosen entry's command id, or 0 for none.
int popup_menu(QMenu* menu, const QPoint& global_position);

struct PopupEntry {
    int id = 0;  // 0 for a separator
    QString text;
    bool enabled = false;
};

struct PopupCall {
    QString menu;  // the menu's object name
    QPoint position;
    std::vector<PopupEntry> entries;
};

class PopupMenuScript {
public:
    PopupMenuScript();  // installs itself for the whole process until destroyed
    ~PopupMenuScript();
    PopupMenuScript(const PopupMenuScript&) = delete;
    PopupMenuScript& operator=(const PopupMenuScript&) = delete;

    // The entry chosen in the next popup; 0 closes it without a choice, as do popups
    // beyond the queue. A greyed entry cannot be chosen: choosing it gives 0.
    void choose_next(int id) { choices_.push_back(id); }
    const std::vector<PopupCall>& calls() const { return calls_; }

    // Called by popup_menu().
    int take(PopupCall call);

private:
    std::deque<int> choices_;
    std::vector<PopupCall> calls_;
};
