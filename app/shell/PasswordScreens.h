#pragma once

#include "corvanel_app_export.h"
#include "shell/MCPopupWindowHelper.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The second step of the mobile reset: the SMS code and the new password twice, with the
// 60-second countdown before the code may be sent again.
class CORVANEL_APP_EXPORT MCForgetPwdResetByMobile2VC : public QWidget {
    Q_OBJECT
public:
    explicit MCForgetPwdResetByMobile2VC(QWidget* parent = nullptr);
    ~MCForgetPwdResetByMobile2VC() override;

    void notifyForgetPwdResetByMobile2WillAppear(const QString& mobile);
    void clickAtNext();
    void clickAtResend();
    void _close();
    // One second of the countdown (the timer's tick).
    void _tick();
    void _startCountDown();
    static bool _checkPassWordStrength(const QString& text);

    int remainingSeconds() const { return m_seconds; }
    bool mayResend() const { return m_mayResend; }
    QString mobile() const { return m_mobile; }
    QLineEdit* txtSMS() const { return m_txtSMS; }
    QLineEdit* txtNewPass() const { return m_txtNewPass; }
    QLineEdit* txtConfirmPass() const { return m_txtConfirmPass; }
    QLabel* labSeconds() const { return m_labSeconds; }
    QPushButton* btnResend() const { return m_btnResend; }
    QPushButton* btnOk() const { return m_btnOk; }

private:
    void updateOk();
    QLineEdit* m_txtSMS = nullptr;
    QLineEdit* m_txtNewPass = nullptr;
    QLineEdit* m_txtConfirmPass = nullptr;
    QLabel* m_labSeconds = nullptr;
    QPushButton* m_btnResend = nullptr;
    QPushButton* m_btnOk = nullptr;
    QTimer* m_timer = nullptr;
    QString m_mobile;
    int m_seconds = 0;
    bool m_mayResend = false;
};

// The first step of the mobile reset: the number the server sends a code to. The second
// step is a panel inside it.
class CORVANEL_APP_EXPORT MCForgetPwdResetByMobile1VC : public QWidget {
    Q_OBJECT
public:
    explicit MCForgetPwdResetByMobile1VC(QWidget* parent = nullptr);
    ~MCForgetPwdResetByMobile1VC() override;

    void clickAtNext();
    void clickAtClose();

    QLineEdit* txtMobile() const { return m_txtMobile; }
    QWidget* viewRightPanel() const { return m_viewRightPanel; }
    MCForgetPwdResetByMobile2VC* viewNext() const { return m_viewNext; }

private:
    QWidget* m_viewRightPanel = nullptr;
    QLineEdit* m_txtMobile = nullptr;
    QPushButton* m_btnOk = nullptr;
    MCForgetPwdResetByMobile2VC* m_viewNext = nullptr;
};

// The e-mail reset: the address the server mails the reset to.
class CORVANEL_APP_EXPORT MCForgetPwdResetByEmail1VC : public QWidget {
    Q_OBJECT
public:
    explicit MCForgetPwdResetByEmail1VC(QWidget* parent = nullptr);

    void clickAtNext();
    void _close();
    QLineEdit* txtEmail() const { return m_txtEmail; }

private:
    QLineEdit* m_txtEmail = nullptr;
    QPushButton* m_btnOk = nullptr;
};

// Three segments ("弱", "中", "强") coloured up to the strength.
class CORVANEL_APP_EXPORT MCPasswordIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit MCPasswordIndicatorView(QWidget* parent = nullptr);
    void setStrength(qint64 strength);
    qint64 strength() const { return m_strength; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_strength = 0;
};

// The change-password popup of a logged-in user.
class CORVANEL_APP_EXPORT MCAccountChangePwdVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    explicit MCAccountChangePwdVC(QWidget* parent = nullptr);
    ~MCAccountChangePwdVC() override;

    // Opens the popup over the parent window; answers the controller.
    static MCAccountChangePwdVC* showInParent(QWidget* parentWindow);

    void saveChange();
    bool _showPasswordStreng() const;

    QLineEdit* txtOldPwd() const { return m_txtOldPwd; }
    QLineEdit* txtNewPwd1() const { return m_txtNewPwd1; }
    QLineEdit* txtNewPwd2() const { return m_txtNewPwd2; }
    QPushButton* btnOk() const { return m_btnOk; }
    // Closes the popup without saving; Escape does the same.
    QPushButton* btnCancel() const { return m_btnCancel; }
    MCPasswordIndicatorView* passwordIndicator() const { return m_passwordIndicator; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _prompt(const QString& text);
    QPushButton* m_btnCancel = nullptr;
    QLineEdit* m_txtOldPwd = nullptr;
    QLineEdit* m_txtNewPwd1 = nullptr;
    QLineEdit* m_txtNewPwd2 = nullptr;
    QPushButton* m_btnOk = nullptr;
    MCPasswordIndicatorView* m_passwordIndicator = nullptr;
};
