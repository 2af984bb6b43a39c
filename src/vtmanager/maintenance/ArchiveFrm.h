// TArchiveForm: asks how many years of time data stay online, and shows the date before which
// the archive takes the data out of the live tables.
#pragma once

#include "platform/DateTime.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QSlider;

namespace vantrel::monitor {

class TArchiveForm : public QDialog {
    Q_OBJECT
public:
    // `now` dates the cut-off (the settable clock by default).
    explicit TArchiveForm(QWidget* parent, platform::DateTime now = 0);

    int YearsToKeep() const;

    QLabel* Label1 = nullptr;
    QSlider* TrackBar = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

public slots:
    void TrackBarPropertiesChange();

private:
    void FormCreate();
    QWidget* BuildTrackBarRow();

    platform::DateTime now_;
    QString label2BaseText_;
};

}  // namespace vantrel::monitor
