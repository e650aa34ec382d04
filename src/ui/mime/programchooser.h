#pragma once

// TProgramChooser: picks a program file. Every file and folder is listed (programs here
// carry no ".exe", and a filter on the executable bit showed nothing); the pick is checked.

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class TProgramChooser : public QDialog
{
    Q_OBJECT

public:
    // Opens in the folder of current when that is a folder, else in /usr/bin.
    TProgramChooser(QWidget *parent, const QString &caption, const QString &current);

    // The chosen program's path, after exec() returned Accepted.
    QString chosen() const { return m_chosen; }
    QString folder() const { return m_folder; }
    // Shows folder (its folders first, then its files, each by name).
    void setFolder(const QString &folder);

    // The words of a refused pick.
    static QString notProgramText(const QString &path);

    QLineEdit *FolderEdt = nullptr;
    QListWidget *FileList = nullptr;
    QLineEdit *FileNameEdt = nullptr;
    QPushButton *UpBtn = nullptr;
    QPushButton *OkBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

private:
    void itemActivated(QListWidgetItem *item);
    void okClick();
    // A folder is entered, a program chosen, anything else refused with a message.
    void pick(const QString &path);

    QString m_folder;
    QString m_chosen;
};

// The chooser, modal; the chosen path, or empty when cancelled.
QString ChooseProgram(QWidget *parent, const QString &caption, const QString &current);
