/*
 * Lets the user pick a number of years on a track bar and rewrites the label below it with the
 * matching cut-off date at every change. The constructor builds the widgets, then FormCreate saves
 * the label's wording and fills in the first date. Every later change, by slider or by button,
 * goes through the track bar's valueChanged signal. Nothing is archived here: the caller reads
 * YearsToKeep once the dialog is accepted.
 */
#include "ArchiveFrm.h"

#include "commands/ArchiveCutoff.h"

#include "platform/Clock.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::monitor {
namespace {

constexpr int kWidth = 426;
constexpr int kHeight = 223;

// The year counts under the track bar's ticks, each centred on its tick.
class TickNumbers : public QWidget {
public:
    TickNumbers(QSlider* slider, QWidget* parent) : QWidget(parent), slider_(slider) {
        setFixedHeight(fontMetrics().height() + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionSlider option;
        option.initFrom(slider_);
        option.orientation = slider_->orientation();
        option.minimum = slider_->minimum();
        option.maximum = slider_->maximum();
        option.rect = slider_->rect();
        const QRect handle = slider_->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider_);
        // The handle's centre travels only the track bar's width less one handle, so a 210 pixel
        // bar with a 10 pixel handle has a span of 200.
        const int span = slider_->width() - handle.width();
        // Both widgets sit in the same row widget, so the difference of their x positions turns
        // track bar coordinates into this widget's own.
        const int offset = slider_->x() - x();
        QPainter painter(this);
        for (int value = slider_->minimum(); value <= slider_->maximum(); ++value) {
            // With that span of 200 and a range of 1 to 5, the value 3 lies 100 along, plus 5 for
            // half the handle.
            const int centre = offset + handle.width() / 2 +
                               QStyle::sliderPositionFromValue(slider_->minimum(), slider_->maximum(), value, span);
            painter.drawText(QRect(centre - 20, 0, 40, height()), Qt::AlignHCenter | Qt::AlignTop, QString::number(value));
        }
    }

private:
    QSlider* slider_;
};

}  // namespace

// A `now` of 0 stands for "not given" and takes the clock's time; it is fixed here, so the cut-off
// keeps one base date while the dialog is open.
TArchiveForm::TArchiveForm(QWidget* parent, platform::DateTime now)
    : QDialog(parent), now_(now != 0 ? now : platform::Now()) {
    setObjectName(QStringLiteral("ArchiveForm"));
    setWindowTitle(QStringLiteral("Archive Old Data"));
    setFixedSize(kWidth, kHeight);

    Label1 = new QLabel(QStringLiteral("How many years of time data to keep online ?"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont large = Label1->font();
    large.setPixelSize(16);
    Label1->setFont(large);

    Label2 = new QLabel(QStringLiteral("Export and archive data before"), this);
    Label2->setObjectName(QStringLiteral("Label2"));

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->addWidget(Label1);
    layout->addWidget(BuildTrackBarRow());
    layout->addWidget(Label2);
    layout->addStretch();
    layout->addLayout(buttons);

    if (parent != nullptr) move(parent->geometry().center() - QPoint(kWidth / 2, kHeight / 2));
    // Must come last: it reads Label2 and the track bar, which have to exist by then.
    FormCreate();
}

// The track bar with its change buttons on either side and the year counts under its ticks.
QWidget* TArchiveForm::BuildTrackBarRow() {
    auto* row = new QWidget(this);
    TrackBar = new QSlider(Qt::Horizontal, row);
    TrackBar->setObjectName(QStringLiteral("TrackBar"));
    TrackBar->setRange(kMinYearsToKeep, kMaxYearsToKeep);
    TrackBar->setValue(kDefaultYearsToKeep);
    TrackBar->setPageStep(1);
    TrackBar->setSingleStep(1);
    TrackBar->setTickPosition(QSlider::TicksBelow);
    TrackBar->setTickInterval(1);
    // Connected only after the range and value are set. Otherwise those calls would write a date
    // into Label2 before FormCreate saves its text, and that date would become part of the base
    // text.
    connect(TrackBar, &QSlider::valueChanged, this, &TArchiveForm::TrackBarPropertiesChange);

    auto* fewer = new QToolButton(row);
    fewer->setText(QStringLiteral("-"));
    // QSlider keeps the value within its range, so a click at either end changes nothing.
    connect(fewer, &QToolButton::clicked, TrackBar, [this] { TrackBar->setValue(TrackBar->value() - 1); });
    auto* more = new QToolButton(row);
    more->setText(QStringLiteral("+"));
    connect(more, &QToolButton::clicked, TrackBar, [this] { TrackBar->setValue(TrackBar->value() + 1); });

    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 8, 0, 8);
    grid->setVerticalSpacing(0);
    grid->addWidget(fewer, 0, 0);
    grid->addWidget(TrackBar, 0, 1);
    grid->addWidget(more, 0, 2);
    // Shares the track bar's grid column, so the numbers get the same width to spread over.
    grid->addWidget(new TickNumbers(TrackBar, row), 1, 1);
    return row;
}

void TArchiveForm::FormCreate() {
    // Kept apart because Label2 is overwritten at each change; appending to its current text would
    // pile up dates.
    label2BaseText_ = Label2->text();
    TrackBarPropertiesChange();
}

void TArchiveForm::TrackBarPropertiesChange() {
    Label2->setText(ArchiveCutoffText(label2BaseText_, now_, TrackBar->value()));
}

int TArchiveForm::YearsToKeep() const { return TrackBar->value(); }

}  // namespace vantrel::monitor
