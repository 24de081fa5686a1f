#pragma once
// The main window: the item list, the content choices, the size filter, the target
// folder, the run buttons, the progress bar, the log and the status bar. It runs every
// command of its menu bar, buttons and popup menus, owns the window side of the run
// state and hosts the download worker.
//
// Threads: widgets belong to the window thread. refresh_controls, update_clear_button,
// show_item_count, item_list_first_selected and item_set_state may be called from any
// thread: from another thread they are carried to the window thread and return when
// done. append_log and post_run_event from another thread return at once; what they
// carry is applied in order, a few dozen times a second. The download worker talks to
// the window only through download_host(); start-up's outcomes are acted on by
// shell/startup_steps.
//
// The window is made once and lives until the process ends; destroying it (tests) waits
// for a running download worker to return.
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/host.h"
#include "download/run_options.h"
#include "download/run_report.h"
#include "intake/item.h"
#include "remote/app_settings.h"
#include "shell/edge_layout.h"
#include "shell/message_box.h"
#include "shell/web_addresses.h"

class BeforeExit;
struct ControlPlace;
class ItemListModel;
class ItemRemoval;
class ItemListView;
class ManualEntryDialog;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class PictureStatusLabel;
class RunEventQueue;
class SettingsDialog;
class SettingsStore;
class WorkerTracker;

// The product name and the window's title (GBK).
extern const char* const kProductName;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the controls and restores the check boxes from `settings`. `list` is shown
    // and changed by the window; both must outlive it.
    MainWindow(SettingsStore& settings, WebAddresses web, ItemList& list,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The target folder (GBK), shown in the folder field. A folder longer than 259 bytes
    // cannot be a run's folder and is taken as empty.
    void set_download_folder(const std::string& folder);
    const std::string& download_folder() const { return download_folder_; }

    // Runs a command by its id (control_ids.h), as its button or menu entry does.
    void run_command(int id);
    // The menu entry "快捷方式": writes the desktop launcher and reports the result.
    void create_desktop_shortcut();

    void append_log(std::string_view gbk_text);
    void refresh_controls();
    void update_clear_button();
    void show_item_count();
    int item_list_first_selected();
    void item_set_state(int row, ItemState state, int failed = 0);
    // The settings of the next runs (parallel transfers, retries, content check, the
    // HTTP client's time limits), as the configuration file gives them and the dialog
    // "设置" changes them. A new window fetches one picture at a time, without retry or
    // content check.
    void set_run_settings(const AppSettings& settings);
    const AppSettings& run_settings() const { return run_settings_; }

    // Runs `task` on the window thread and returns once it has run.
    void on_window_thread(const std::function<void()>& task);
    // Runs `action` on the window thread after every log line and action posted before
    // it, without waiting for it (at once on the window thread).
    void post_run_event(std::function<void()> action);
    // Window thread: applies every log line and action posted so far.
    void flush_run_events();

    DownloadHost& download_host();

    // The window's first (and smallest) size; it may grow and be maximised, and its size,
    // place and state are remembered across runs.
    QSize first_size() const { return first_size_; }

    // A control or popup menu by its id (control_ids.h for controls; null when unknown).
    QWidget* control(int id) const;
    QMenu* export_menu() const { return export_menu_; }
    QMenu* clear_menu() const { return clear_menu_; }
    QMenu* context_menu() const { return context_menu_; }
    // The manual entry dialog, made on first use.
    ManualEntryDialog* entry_dialog();
    // The dialog "设置" while it is open, else null.
    SettingsDialog* settings_dialog() const;
    // The widget the window last gave the keyboard focus to on purpose.
    QWidget* last_focus_request() const { return last_focus_request_; }
    // True from a run's start until its download worker has returned and the window has
    // shown what it shows at the run's end.
    bool worker_running() const;

    // The run's events, as download_host() carries them to the window thread.
    void run_started(int rows);
    void ensure_row_visible(int row);
    void show_pictures(const PictureProgress& progress);
    // Status-bar part of the run's pictures as a fixed text (GBK), for pictures of the window.
    void show_picture_status(const std::string& text);
    // The pause took hold or was lifted: the pause button's caption, the status bar, the log.
    void run_paused();
    void run_continued();
    // The run stops before its end (a command or a file fault): nothing left to pause or stop.
    void run_stopping();
    // The run is over: the controls are back, and the window tells its end (a fault's box,
    // the question whether to open the folder), after any stop or close question the user
    // has open, or closes when the user asked it to.
    void run_ended(const RunReport& report);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building.
    void build_controls();
    void build_list_and_buttons(QWidget* client);
    void build_download_group(QWidget* client);
    void build_filter_group(QWidget* client);
    void build_folder_and_run_rows(QWidget* client);
    void build_menus();
    void build_status_bar();
    void connect_signals();
    // Keys of the whole window: the Tab order, F1, F10, Ctrl+Z and Ctrl+V
    // (main_window_keys.cpp).
    void build_keys();
    void paste_item_data();
    void focus_menu_bar();
    void restore_check_boxes();
    // What the window remembers beyond the content boxes (main_window_memory.cpp).
    void restore_size_filter();
    void build_layout();
    void restore_window_geometry();
    void save_window_geometry();
    QPushButton* make_button(QWidget* parent, int id, const ControlPlace& row, const char* text);

    // Commands on the list.
    void select_all_items();
    void invert_item_selection();
    void remove_items_by_state(ItemFilter filter);
    void remove_selected_items();
    void undo_removal();
    void list_changed_by_command();
    void reset_item_states();
    void reset_failed_items();
    void open_item_page();
    void export_item_urls(ItemFilter filter);
    void show_state_menu(QMenu* menu, QPushButton* button, int single_command);
    void show_context_menu(const QPoint& position);
    // The entry dialog, its edit holding `text` (a paste).
    void open_manual_entry(const QString& text = {});
    void open_settings_dialog();

    // Other commands.
    void show_about_box();
    void choose_folder();
    void start_run();
    bool read_size_field(QLineEdit* field, const char* message, int* value);
    RunOptions chosen_run_options(const std::string& folder) const;
    void start_worker(const RunOptions& options);
    void pause_or_continue();
    void stop_run();
    void close_window();
    // A question about the running download (stop it? close the window?): the run's end
    // waits for its answer before showing its own boxes.
    MsgAnswer ask_during_run(const char* text);
    void show_run_end();
    void quit_now();
    void focus_control(QWidget* control);
    void write_log_lines(const std::vector<std::string>& lines);

    SettingsStore& settings_;
    WebAddresses web_;
    ItemList& list_;
    std::string download_folder_;
    bool run_open_ = false;           // from a run's start until the window has told its end
    bool asking_ = false;             // a stop or close question is open
    bool exit_after_run_ = false;     // closing was confirmed during a run: quit at its end
    std::optional<RunReport> ended_;  // a run's end not yet told
    bool log_scroll_due_ = false;     // the log goes to its end once the reports are written
    QWidget* last_focus_request_ = nullptr;
    std::shared_ptr<WorkerTracker> worker_;
    std::unique_ptr<ItemRemoval> removal_;
    std::unique_ptr<DownloadHost> download_host_;
    QSize first_size_;
    EdgeLayout layout_;
    std::unique_ptr<BeforeExit> save_geometry_at_exit_;

    ItemListModel* model_ = nullptr;
    ItemListView* view_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* select_all_ = nullptr;
    QPushButton* invert_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* clear_ = nullptr;
    QGroupBox* download_group_ = nullptr;
    QGroupBox* filter_group_ = nullptr;
    QCheckBox* main_pictures_ = nullptr;
    QCheckBox* colour_pictures_ = nullptr;
    QCheckBox* desc_pictures_ = nullptr;
    QCheckBox* save_address_ = nullptr;
    QCheckBox* size_filter_ = nullptr;
    QLineEdit* min_width_ = nullptr;
    QLineEdit* min_height_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* stop_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QLabel* status_count_ = nullptr;
    QLabel* status_selection_ = nullptr;
    PictureStatusLabel* status_pictures_ = nullptr;
    RunEventQueue* run_events_ = nullptr;
    AppSettings run_settings_;
    QMenu* export_menu_ = nullptr;
    QMenu* clear_menu_ = nullptr;
    QMenu* context_menu_ = nullptr;
    ManualEntryDialog* entry_dialog_ = nullptr;
    QPointer<QDialog> settings_dialog_;  // deletes itself when closed
};
