// TFileSearchForm: the window that searches every fixed drive for a file name pattern and lists
// each file found with its time stamp and size, largest first. The search starts by itself
// 300 ms after the window is created; "Cancel / Close" stops a running search and closes an
// idle window. The caller reads the picked row after an OK result ("Find Data" does). Main
// thread; the search handles pending events as it goes, so the window stays responsive.
#pragma once

#include "vtmanager/search_window/file_search/FileFinder.h"

#include <QDialog>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace vantrel::monitor {

enum class TSearchState { ssIdle = 0, ssSearching = 1, ssCancelled = 2 };

class TFileSearchForm : public QDialog {
    Q_OBJECT
public:
    // The columns of List.
    enum Column { colLocation = 0, colLastAccess = 1, colSize = 2 };

    explicit TFileSearchForm(QWidget* parent = nullptr);

    TSearchState SearchState() const { return state_; }
    qint32 FolderCount() const { return folderCount_; }
    // The location of the selected row; empty when no row is selected.
    QString SelectedLocation() const;
    // The locations of the rows, top to bottom.
    QStringList Locations() const;

    void StartSearch(const QString& pattern);
    void done(int result) override;

    QLabel* Label1 = nullptr;
    QLineEdit* SearchFor = nullptr;
    QPushButton* SearchBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* AddBtn = nullptr;
    QLabel* CurDir = nullptr;
    QTreeWidget* List = nullptr;
    QLabel* Footer = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Select1 = nullptr;
    QAction* Opencontainingfolder1 = nullptr;
    QAction* Openwithnotepad1 = nullptr;
    QAction* Print1 = nullptr;
    QTimer* Timer1 = nullptr;

public slots:
    void Timer1Timer();
    void SearchBtnClick();
    void CancelBtnClick();
    void AddBtnClick();
    void ListDblClick();
    void Opencontainingfolder1Click();
    void Openwithnotepad1Click();
    void Print1Click();

private:
    void BuildControls();
    void BuildPopupMenu();
    void AddRow(const FoundFile& file);
    void ShowCount(qint32 count);
    void ShowFooter();
    bool KeepSearching();

    TSearchState state_ = TSearchState::ssIdle;
    qint32 folderCount_ = 0;
    // A close asked for while the search runs; it happens when the search has stopped.
    std::optional<int> pendingResult_;
};

}  // namespace vantrel::monitor
