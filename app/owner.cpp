#include "owner.h"

#include "catalogue/tknr.h"
#include "catalogue/tlistprod.h"
#include "catalogue/ttprodukty.h"
#include "kit/environment.h"
#include "tgl.h"

#include "data/tform3.h"

#include <QSettings>

Program::Program(Environment& environment, const ConnectionSettings& settings) {
    Environment::setCurrent(&environment);
    // Every window once, in the program's order; then each learns the
    // others it reaches.
    gl_ = std::make_unique<Tgl>();
    tprodukty_ = std::make_unique<Ttprodukty>(gl_.get());
    form3_ = std::make_unique<TForm3>();
    listprod_ = std::make_unique<Tlistprod>(gl_.get());
    knr_ = std::make_unique<Tknr>(gl_.get());

    form3_->setConnectionSettings(settings);
    gl_->link(form3_.get(), listprod_.get());
    listprod_->link(form3_.get(), tprodukty_.get());
    tprodukty_->link(form3_.get(), knr_.get());
    knr_->link(form3_.get());
}

Program::~Program() {
    knr_.reset();
    listprod_.reset();
    tprodukty_.reset();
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
