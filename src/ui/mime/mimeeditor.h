#pragma once

// TMimeEditor, the dialog that lists and changes the MIME type table, and TNewMimeTypeForm,
// its dialog for one type.

#include <QDialog>
#include <QIcon>

class QComboBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TMimeManager;
struct TMimeEntry;

// The icon of a type: the program's own by its first letters ("au" audio, "a" application,
// "i" image, "m" message, "t" text, "v" video), else the desktop theme's icon of the type;
// a null icon when neither has one.
QIcon MimeTypeIcon(const QString &type);

// AddOrReplace, and the user told in a box on parent when the table is full (false) or cannot
// be written.
bool StoreMimeType(QWidget *parent, TMimeManager &table, const TMimeEntry &entry);

class TNewMimeTypeForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpTopic = 14;

    explicit TNewMimeTypeForm(QWidget *parent = nullptr);

    QComboBox *MajorLB = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *MinorEdt = nullptr;
    QLineEdit *DescriptionEdt = nullptr;
    QLineEdit *ExtensionEdt = nullptr;
    QPushButton *BitBtn1 = nullptr; // OK
    QPushButton *BitBtn2 = nullptr; // Cancel
    QPushButton *BitBtn3 = nullptr; // Help

private:
    void BitBtn1Click();
};

class TMimeEditor : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpTopic = 14;

    TMimeEditor(TMimeManager &table, QWidget *parent = nullptr);

    // The rows as the list holds them: type, "|", extension, "|", application, "|", the
    // entry's number, in lower case, sorted.
    QStringList rows() const;
    // Number of the selected row's entry; 0 when no row, or no number, is selected.
    int selectedNumber() const;

    QHeaderView *Header = nullptr;
    QListWidget *ListBox = nullptr;
    QLabel *MIMEType = nullptr;
    QLabel *Description = nullptr;
    QLabel *Extension = nullptr;
    QLabel *MIMEApplication = nullptr;
    QPushButton *BrowseBtn = nullptr;
    QPushButton *NewBtn = nullptr;
    QPushButton *EditBtn = nullptr;
    QPushButton *DeleteBtn = nullptr;
    QPushButton *CloseBtn = nullptr;
    QPushButton *HelpBtn = nullptr;

private:
    void refill();
    void showDetails();
    void BrowseBtnClick();
    void NewBtnClick();
    void EditBtnClick();
    void DeleteBtnClick();
    // AddOrReplace, and the user told when the table is full or cannot be written.
    void store(const TMimeEntry &entry);

    TMimeManager &m_table;
};
