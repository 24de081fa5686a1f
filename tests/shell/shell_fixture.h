#pragma once
// What the widget tests share: waiting on the window thread, and a main window over its
// own item list and settings file with every box, dialog, popup and launch scripted.
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "intake/item.h"
#include "shell/desktop.h"
#include "shell/file_dialog.h"
#include "shell/main_window.h"
#include "shell/message_box.h"
#include "shell/popup_menu.h"
#include "shell/settings_store.h"
#include "shell/web_addresses.h"
#include "tests/support/temp_dir.h"

namespace shell_test {

// Handles the window thread's events until `done` holds; false when `limit_ms` passed
// first (a guard against a hang, not a measure of time).
bool wait_until(const std::function<bool()>& done, int limit_ms = 30000);

// Lets queued events (selection changes, deferred layout) take effect.
void settle();

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the window (once per test); `web` gives its addresses.
    MainWindow& window(WebAddresses web = default_web_addresses());

    template <typename T = QWidget>
    T* find(const char* name) {
        T* widget = window().findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Appends a record straight to the list (GBK title) and brings the window up to date.
    // Its main pictures are item_pictures_: none unless a test sets them, so that a run
    // only makes the item's folder.
    void add_item(const std::string& title, ItemState state = ItemState::Ready,
                  const std::string& page_url = "http://shop.example/item?id=1");
    void select_rows(std::initializer_list<int> rows);
    // The log's text, and a message box's text by index.
    std::string log_text();
    const MessageBoxCall& box(std::size_t index) const { return boxes_.calls().at(index); }

    test_support::TempDir temp_{"zelvo-shell"};
    SettingsStore settings_{temp_.file("config/settings.ini")};
    ItemList list_;
    std::vector<std::string> item_pictures_;
    MessageBoxScript boxes_;
    FileDialogScript dialogs_;
    PopupMenuScript menus_;
    DesktopScript desktop_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace shell_test
