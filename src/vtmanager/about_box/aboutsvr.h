// TVTAboutBox, the server monitor's About box: the logo, the version, the ownership notice and
// the support contacts, and the update when the update site offers a newer version. It asks the
// site each time it opens. Its texts come from about_info/; the update from base/update.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vantrel::monitor {

class TVTAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TVTAboutBox(QWidget* parent = nullptr);

    QLabel* cxImage1 = nullptr;
    QLabel* Version = nullptr;
    QLabel* LCopy = nullptr;
    QLabel* SendMail = nullptr;
    QLabel* OvcURL1 = nullptr;
    QLabel* lSuppPhone = nullptr;
    QPushButton* UpdateBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    QLabel* lUpdate = nullptr;

    // The targets the two links open.
    QString MailLink() const { return mailLink_; }
    QString WebLink() const { return webLink_; }

signals:
    // The installer of the new version runs: the program must close so that it can replace it.
    void UpdateStarted();

public slots:
    void UpdateBtnClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateComponents();
    void FormCreate();
    // Enter (13) and character 7 that reach the box itself close it with the OK result; keys
    // of a focused button go to the button. True when the key was taken.
    bool FormKeyPress(const QString& text);
    QLabel* AddCentredLabel(const QString& name, int top, int height);
    QLabel* AddLinkLabel(const QString& name, int top, const QString& shown, const QString& target);

    QString mailLink_;
    QString webLink_;
};

}  // namespace vantrel::monitor
