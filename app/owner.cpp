#include "owner.h"

#include "kit/environment.h"
#include "tgl.h"

#include "data/tform3.h"

#include <QSettings>

Program::Program(Environment& environment, const ConnectionSettings& settings) {
    Environment::setCurrent(&environment);
    gl_ = std::make_unique<Tgl>();
    form3_ = std::make_unique<TForm3>();
    form3_->setConnectionSettings(settings);
    gl_->link(form3_.get());
}

Program::~Program() {
    gl_.reset();
    form3_.reset();
}

ConnectionSettings storedConnectionSettings() {
    QSettings settings;
    ConnectionSettings result;
    result.user = settings.value(QStringLiteral("baza/uzytkownik"), result.user).toString();
    result.password = settings.value(QStringLiteral("baza/haslo"), result.password).toString();
    return result;
}
