// Writes a picture of an error box into the build folder, for a person to look at.
#include "vtmanager/dialogs/TimerDialogText.h"
#include "vtmanager/dialogs/VTDialogs.h"

#include <QDir>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <iostream>

namespace vantrel::monitor {
namespace {

// Builds the error box from a message and a code, shows it without running its modal loop, and
// saves what the widget draws as a PNG whose path is printed and recorded.
TEST(Screenshot, ErrorDialog) {
    const QString message = WithErrorCode(
        QStringLiteral("The backup could not be written to /srv/vantrel/backup/VTBackup 2021.05.04.zip: "
                       "No space left on device."),
        28);
    const auto dialog = CreateTimerDialog(message, DialogType::Error, {DialogButton::OK}, kErrorBoxSeconds);
    dialog->show();
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/error-dialog.png");
    const QImage picture = dialog->grab().toImage();
    // The picture is measured in device pixels, the dialog in logical ones: at a ratio of 2, a box
    // of 400 x 200 gives 800 x 400.
    EXPECT_EQ(picture.size(), dialog->size() * dialog->devicePixelRatio());
    ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    std::cout << "error dialog: " << path.toStdString() << '\n';
    RecordProperty("screenshot", path.toStdString());
}

}  // namespace
}  // namespace vantrel::monitor
