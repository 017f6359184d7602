/*
 * Follows one send from its start to its report. The constructor connects the sender's signals,
 * FormShow starts it, showProgress reflects each step, and showReport lists the outcomes and sets
 * done_. That flag decides what closing does: before it is set, reject only asks for a stop and
 * the window stays open until the report arrives.
 */
#include "windows/documents/ksefsendwindow.h"

#include "ui_ksefsendwindow.h"

#include "windows/kit/bindings.h"
#include "windows/kit/guard.h"

// The parameter is empty after the move, so the body goes through sending_, which must not be
// null.
KsefSendWindow::KsefSendWindow(std::unique_ptr<ksef::BackgroundSending> sending, QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::KsefSendWindow>()), sending_(std::move(sending)) {
    ui_->setupUi(this);
    // Where the invoices go, said before anything goes: "Inne" by its host.
    const QString destination = sending_->settings().destination();
    setWindowTitle(QStringLiteral("Wysyłka do KSeF – %1").arg(destination));
    showState(ui_->Label1, QStringLiteral("Łączenie z KSeF (%1)…").arg(destination));
    onEvent(ui_->Button1, &QPushButton::clicked, this, &KsefSendWindow::stopSending);
    onEvent(ui_->Button2, &QPushButton::clicked, this, &KsefSendWindow::closeAfterSending);
    connect(sending_.get(), &ksef::BackgroundSending::progressed, this,
            &KsefSendWindow::showProgress);
    connect(sending_.get(), &ksef::BackgroundSending::finished, this, &KsefSendWindow::showReport);
}

KsefSendWindow::~KsefSendWindow() = default;

void KsefSendWindow::FormShow() {
    // Showing the window again must not start a second send, neither during the first nor after
    // its report.
    if (!sending_->running() && !done_)
        sending_->start();
}

// "Przerwij": what was stored so far stands; an invoice on its way is
// looked up in KSeF at the next send.
void KsefSendWindow::stopSending() {
    sending_->stop();
    // The disabled button also marks that a stop was asked for: showProgress checks it and then
    // leaves the label below alone.
    ui_->Button1->setEnabled(false);
    showState(ui_->Label1, QStringLiteral("Przerywanie wysyłki…"));
}

void KsefSendWindow::closeAfterSending() {
    accept();
}

void KsefSendWindow::reject() {
    if (done_) {
        VxDialog::reject();
        return;
    }
    stopSending();
}

void KsefSendWindow::showProgress(const ksef::SendProgress& progress) {
    // Qt shows a busy indicator when minimum and maximum are both 0, so a total of 0 counts as 1.
    ui_->ProgressBar1->setMaximum(std::max(progress.total, 1));
    ui_->ProgressBar1->setValue(progress.done);
    // Steps with an outcome are added to the memo; the others only change the label.
    if (progress.outcome)
        ui_->Memo1->appendPlainText(progress.text);
    else if (ui_->Button1->isEnabled())
        showState(ui_->Label1, progress.text);
}

void KsefSendWindow::showReport(const ksef::SendReport& report) {
    report_ = report;
    done_ = true;
    const int accepted = report.countOf(ksef::SendStatus::Accepted);
    const int rejected = report.countOf(ksef::SendStatus::Rejected);
    int offline = 0;
    QStringList lines;
    for (const ksef::SendOutcome& outcome : report.outcomes) {
        // An offline invoice that was accepted after all counts once, as accepted.
        offline += outcome.offline && outcome.status != ksef::SendStatus::Accepted ? 1 : 0;
        lines << outcome.message;
    }
    if (!report.endedBy.isEmpty())
        lines.prepend(report.endedBy);
    // Replaces the lines gathered during the send, so no message from it appears twice.
    ui_->Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    ui_->ProgressBar1->setValue(ui_->ProgressBar1->maximum());
    // The last figure is the remainder: 10 outcomes with 6 accepted, 1 rejected and 2 offline
    // leave 1 unchanged.
    showState(ui_->Label1,
              QStringLiteral("Przyjęte przez KSeF: %1 · odrzucone: %2 · offline: %3 · "
                             "bez zmian: %4.")
                  .arg(accepted)
                  .arg(rejected)
                  .arg(offline)
                  .arg(static_cast<int>(report.outcomes.size()) - accepted - rejected - offline));
    // A send that ended before any invoice says why, in place of the sums.
    if (!report.endedBy.isEmpty() && report.outcomes.empty())
        showState(ui_->Label1, report.endedBy);
    // Nothing is left to stop, so Enter and the focus pass to the closing button.
    ui_->Button1->setEnabled(false);
    ui_->Button2->setEnabled(true);
    ui_->Button2->setDefault(true);
    ui_->Button2->setFocus();
}
