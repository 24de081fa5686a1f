/*
 * Implements the shared widget-test helpers: a bounded wait that keeps handling window-thread
 * events, a settle step, and the WindowTest lifecycle. SetUp and TearDown reset the global run
 * control around each test. The main window is built lazily over the fixture's own settings and
 * list, and any run still going is stopped before the window is destroyed.
 */
#include "shell_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTimer>

#include "download/run_control.h"
#include "shell/ui_text.h"

namespace shell_test {

// done() is checked before the deadline on each pass, so a condition that already holds returns
// true even when limit_ms is 0.
bool wait_until(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    // Without this 5 ms timer, WaitForMoreEvents could block forever when the awaited change comes
    // from another thread or process and posts nothing.
    QTimer tick;  // wakes the loop when the awaited change posts no event of its own
    tick.start(5);
    while (!done()) {
        if (clock.elapsed() > limit_ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void settle() {
    // Posted events are delivered first, then processEvents handles whatever they caused, such as
    // repaints and timers that fire at once.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void WindowTest::SetUp() {
    ASSERT_FALSE(temp_.path().empty());
    // run_control() is global, so resetting it keeps a state left by an earlier test from leaking
    // into this one.
    run_control().reset();
}

void WindowTest::TearDown() {
    // A run a test left behind is let go, and its worker waited for, before anything goes.
    if (window_ != nullptr && window_->worker_running())
        run_control().set_state(RunState::Stopping);
    window_.reset();
    // The reset comes after the window is gone, so the window's teardown still sees the Stopping
    // state set just above.
    run_control().reset();
}

MainWindow& WindowTest::window(WebAddresses web) {
    if (window_ == nullptr) {
        // The web argument is used only on the first call; later calls return the existing window
        // and ignore it.
        window_ = std::make_unique<MainWindow>(settings_, std::move(web), list_);
        window_->show();
        // Settling after show lets layout and queued events finish before a test looks at widgets.
        settle();
    }
    return *window_;
}

void WindowTest::add_item(const std::string& title, ItemState state, const std::string& page_url) {
    window();
    auto record = std::make_unique<ItemRecord>();
    record->title = title;
    record->page_url = page_url;
    record->main_images = item_pictures_;
    list_.append(std::move(record));
    // A new record starts Ready, so only other states are set, on the row just appended at count()
    // - 1.
    if (state != ItemState::Ready) list_.set_state(list_.count() - 1, state);
    // Appending straight to list_ bypasses the window, so its count, controls and clear button are
    // refreshed here by hand.
    window_->show_item_count();
    window_->refresh_controls();
    window_->update_clear_button();
}

void WindowTest::select_rows(std::initializer_list<int> rows) {
    auto* view = find<QTableView>("itemList");
    // Clearing first means the given rows replace the selection instead of adding to it.
    view->clearSelection();
    for (int row : rows) {
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    settle();
}

std::string WindowTest::log_text() {
    // The text is converted to GBK so tests can compare it with their GBK strings.
    return gbk_text(find<QPlainTextEdit>("logView")->toPlainText());
}

}  // namespace shell_test
