#pragma once

#include "corvanel_app_export.h"

#include <CLNCommon/RNTimer.h>

#include <QPoint>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class MCLoginByQRCodeVC;
class MCForgetPwdResetByMobile1VC;
class MCForgetPwdResetByEmail1VC;

// The login side bar: the product's description and a hidden debug panel with the device id,
// the message link's state and the server base URL.
class CORVANEL_APP_EXPORT MCLoginSideBarVC : public QWidget {
    Q_OBJECT
public:
    explicit MCLoginSideBarVC(QWidget* parent = nullptr);
    ~MCLoginSideBarVC() override;

    void changeSegServer(int segment);
    void clickAtSaveServer();
    void clickAtHiddenButton();
    // The preset server base URLs of the selector (segment 0: the built-in default).
    static QStringList serverPresets();

    QLineEdit* txtServer() const { return m_txtServer; }
    QWidget* viewDebug() const { return m_viewDebug; }
    QLabel* labMINAState() const { return m_labMINAState; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateLinkState();
    QWidget* m_viewDebug = nullptr;
    QComboBox* m_segServer = nullptr;
    QLineEdit* m_txtServer = nullptr;
    QLabel* m_labDeviceId = nullptr;
    QLabel* m_labMINAState = nullptr;
    QPushButton* m_btnHidden = nullptr;
    RNTimerPtr m_timer;
};

// The account panel: account, password, remember-me and the login.
class CORVANEL_APP_EXPORT MCLoginByAccountVC : public QWidget {
    Q_OBJECT
public:
    explicit MCLoginByAccountVC(QWidget* parent = nullptr);
    ~MCLoginByAccountVC() override;

    void clickAtLoginBtn();
    bool loginInFlight() const { return m_loginInFlight; }

    QLineEdit* txtName() const { return m_txtName; }
    QLineEdit* txtPwd() const { return m_txtPwd; }
    QCheckBox* btnRememberMe() const { return m_btnRememberMe; }
    QPushButton* btnLogin() const { return m_btnLogin; }
    QLabel* labNotice() const { return m_labNotice; }

    // A server address that sends passwords and messages unencrypted to another machine.
    static bool isPlainTextToRemote(const QString& serverURL);
    // The warnings of the panel: an unencrypted server address, and once a password that
    // could not be kept.
    void refreshNotice();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_labNotice = nullptr;
    QLineEdit* m_txtName = nullptr;
    QLineEdit* m_txtPwd = nullptr;
    QCheckBox* m_btnRememberMe = nullptr;
    QPushButton* m_btnLogin = nullptr;
    bool m_loginInFlight = false;
};

// The login screens' container: the side bar and one of four panels (QR code, account,
// password reset by mobile or by e-mail), switched by notifications.
class CORVANEL_APP_EXPORT MCLoginHomeVC : public QWidget {
    Q_OBJECT
public:
    explicit MCLoginHomeVC(QWidget* parent = nullptr);
    ~MCLoginHomeVC() override;

    MCLoginSideBarVC* sideBar() const { return m_sideBar; }
    MCLoginByQRCodeVC* viewQRCode() const { return m_viewQRCode; }
    MCLoginByAccountVC* viewAccount() const { return m_viewAccount; }
    MCForgetPwdResetByMobile1VC* viewForgetPwd() const { return m_viewForgetPwd; }
    MCForgetPwdResetByEmail1VC* viewForgetPwdEmail() const { return m_viewForgetPwdEmail; }

    static constexpr int kSideBarWidth = 214;

private:
    void _showAccountView();
    void _showQRCodeView();
    void notifyUserForgetPasswordByMobile();
    void notifyUserForgetPasswordByEmail();
    void notifyUserForgetPasswordClose();
    void showOnly(QWidget* panel);

    MCLoginSideBarVC* m_sideBar = nullptr;
    MCLoginByQRCodeVC* m_viewQRCode = nullptr;
    MCLoginByAccountVC* m_viewAccount = nullptr;
    MCForgetPwdResetByMobile1VC* m_viewForgetPwd = nullptr;
    MCForgetPwdResetByEmail1VC* m_viewForgetPwdEmail = nullptr;
    QPoint m_panelPosition { kSideBarWidth, 0 };
};

// Shared look of the login panels.
namespace loginlook {
CORVANEL_APP_EXPORT QPushButton* linkButton(const QString& text, QWidget* parent);
CORVANEL_APP_EXPORT QPushButton* primaryButton(const QString& text, QWidget* parent);
CORVANEL_APP_EXPORT void setPrimaryFilled(QPushButton* button, bool filled);
CORVANEL_APP_EXPORT QLineEdit* underlinedField(const QString& placeholder, QWidget* parent, bool secure = false);
CORVANEL_APP_EXPORT void post(const QString& name, const QVariantMap& info = {});
} // namespace loginlook
