#pragma once

#include <CLNContact/ContactTypes.h>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The small modal dialog that adds an outside contact (a name, a mobile number and an
// optional e-mail address) to one personal contact group. Input errors show on its error
// line and send nothing; a refused save leaves it open for another try.
class MCContactGroupAddOutterVC : public QDialog {
    Q_OBJECT
public:
    // Opens the dialog over the parent's window, for the group; it deletes itself when closed.
    static MCContactGroupAddOutterVC* showInParent(QWidget* parent, const C2ContactGroupPtr& group);

    // The first failing check's text, or an empty text when the input may be sent. Texts are
    // taken as typed: a name of blanks is a name.
    static QString validationError(const QString& name, const QString& phone, const QString& mail);

    QLineEdit* txtName() const { return m_txtName; }
    QLineEdit* txtPhone() const { return m_txtPhone; }
    QLineEdit* txtMail() const { return m_txtMail; }
    QPushButton* btnOk() const { return m_btnOk; }
    QPushButton* btnClose() const { return m_btnClose; }
    QLabel* labError() const { return m_labError; }

    void clickAtSave();
    void clickAtClose();

signals:
    // The server answered a save (tests).
    void saveFinished(bool success);

private:
    MCContactGroupAddOutterVC(const C2ContactGroupPtr& group, QWidget* parent);

    C2ContactGroupPtr m_contactGroup;
    QLineEdit* m_txtName;
    QLineEdit* m_txtPhone;
    QLineEdit* m_txtMail;
    QPushButton* m_btnOk;
    QPushButton* m_btnClose;
    QLabel* m_labError;
};
