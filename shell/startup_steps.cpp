/*
 * Turns the results of start-up into what the user sees. tell_startup_before_window shows the
 * boxes that come before any window and says whether to go on. start_remote_check runs the
 * start-up worker and posts its outcome to the window's thread with a queued call, where
 * act_on_remote_outcome asks, informs or ends the process. offer_desktop_launcher asks the
 * launcher question once the window exists and records a refusal.
 */
#include "shell/startup_steps.h"

#include <QTextBrowser>
#include <QTimer>

#include "remote/program_folder.h"
#include "remote/shortcut_offer.h"
#include "shell/desktop.h"
#include "shell/help_window.h"
#include "shell/main_window.h"
#include "shell/message_box.h"

bool tell_startup_before_window(StartupEnd end, const StartupState& state) {
    // A start from an archive always ends the run, after the box and then either the service's
    // page or the bundled guide.
    if (end == StartupEnd::FromArchive) {
        message_box(nullptr, kMsgStartedFromArchive, kCaptionNotice, MsgIcon::Error,
                    MsgButtons::Ok);
        const std::string help = archive_help_page(state);
        if (!help.empty()) {
            open_in_browser(help);
        } else {
            // No page of the service: the guide shipped with the program tells how, and
            // the program ends once it is closed.
            HelpWindow guide(nullptr);
            // Once shown, when the page has its width and so its layout.
            QTimer::singleShot(0, &guide, [&guide] {
                // guide is captured by reference, which holds because exec() runs the dialog's
                // loop inside this scope and the zero-delay timer fires within that loop.
                guide.page()->scrollToAnchor(QLatin1String(kHelpUnpackingSection));
            });
            guide.exec();
        }
        return false;
    }
    // An unreadable configuration only warns; start-up goes on unless the sockets failed.
    if (!state.file_error.empty()) {
        message_box(nullptr, config_unreadable_text(state), kCaptionNotice, MsgIcon::Warning,
                    MsgButtons::Ok);
    }
    if (end == StartupEnd::SocketsFailed) {
        message_box(nullptr, state.sockets_problem, kCaptionError, MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    return true;
}

// Without a thread the program still works; only the service's notices are missed.
void start_remote_check(MainWindow& window, const AppSettings& settings) {
    // settings is copied into both lambdas, so the queued call does not depend on the caller's
    // copy; window is taken by reference and must outlive the call.
    start_startup_worker(settings, [&window, settings](RemoteOutcome outcome) {
        QMetaObject::invokeMethod(
            &window,
            [&window, settings, outcome] { act_on_remote_outcome(&window, settings, outcome); },
            Qt::QueuedConnection);
    });
}

void act_on_remote_outcome(MainWindow* window, const AppSettings& settings, RemoteOutcome outcome) {
    const std::string page = remote_outcome_page(settings, outcome);
    switch (outcome) {
        case RemoteOutcome::Notice:
            // The page opens only on Yes and only when there is one.
            if (message_box(window, settings.msg_notice, kCaptionNotice, MsgIcon::Question,
                            MsgButtons::YesNo) == MsgAnswer::Yes &&
                !page.empty()) {
                open_in_browser(page);
            }
            return;
        case RemoteOutcome::UpdateRequired:
            message_box(window, settings.msg_update, kCaptionNotice, MsgIcon::Information,
                        MsgButtons::Ok);
            if (!page.empty()) open_in_browser(page);
            // Ends with 0 after the box and the page.
            end_process(0);
            return;
        case RemoteOutcome::FetchFailed:
            message_box(window, settings.msg_fetch_failed, kCaptionNotice, MsgIcon::Error,
                        MsgButtons::Ok);
            end_process(-1);
            return;
        // Neither case needs anything from the user.
        case RemoteOutcome::NoService:
        case RemoteOutcome::Applied:
            return;
    }
}

void offer_desktop_launcher(MainWindow& window, std::string_view desktop_folder,
                            std::string_view marker_folder) {
    // Any result other than Due leaves the question unasked.
    if (shortcut_offer_due(desktop_folder, marker_folder) != ShortcutOffer::Due) return;
    switch (message_box(&window, kMsgShortcutQuestion, kCaptionAsk, MsgIcon::Question,
                        MsgButtons::YesNoCancel,
                        {kShortcutButtons.yes, kShortcutButtons.never, kShortcutButtons.later})) {
        case MsgAnswer::Yes:
            window.create_desktop_shortcut();
            return;
        // A No answer records the refusal under marker_folder; every other answer except Yes, such
        // as closing the box, does nothing.
        case MsgAnswer::No:
            decline_shortcut_offer(marker_folder);
            return;
        default:
            return;  // asked again at the next start
    }
}
