/*
 * Builds the data module and all windows first, then links them, so that a window can be given one
 * created after it. Destruction has an order of its own, set by who points to whom.
 */
#include "owner.h"

#include "catalogue/tknr.h"
#include "catalogue/tlistprod.h"
#include "catalogue/ttprodukty.h"
#include "clients/tform4.h"
#include "clients/tform8.h"
#include "clients/tklienci2.h"
#include "documents/tform6.h"
#include "documents/tform7.h"
#include "documents/tszczpoz.h"
#include "kit/environment.h"
#include "settings/tform11.h"
#include "settings/topcje.h"
#include "tgl.h"

#include "data/tform3.h"

Program::Program(Environment& environment, const ConnectionSettings& settings) {
    // Comes first because code run by the window constructors may already ask for
    // Environment::current().
    Environment::setCurrent(&environment);
    // Every window once, in the program's order; then each learns the
    // others it reaches.
    gl_ = std::make_unique<Tgl>();
    tprodukty_ = std::make_unique<Ttprodukty>(gl_.get());
    form3_ = std::make_unique<TForm3>();
    form4_ = std::make_unique<TForm4>(gl_.get());
    listprod_ = std::make_unique<Tlistprod>(gl_.get());
    klienci2_ = std::make_unique<TKlienci2>(gl_.get());
    form6_ = std::make_unique<TForm6>(gl_.get());
    form7_ = std::make_unique<TForm7>(gl_.get());
    form8_ = std::make_unique<TForm8>(gl_.get());
    szczpoz_ = std::make_unique<Tszczpoz>(gl_.get());
    knr_ = std::make_unique<Tknr>(gl_.get());
    opcje_ = std::make_unique<TOpcje>(gl_.get());
    form11_ = std::make_unique<TForm11>(gl_.get());

    form3_->setConnectionSettings(settings);
    gl_->link(form3_.get(), listprod_.get(), form4_.get(), form6_.get(), form11_.get(),
              opcje_.get());
    opcje_->link(form3_.get());
    // Must follow gl_->link, which creates the Backups object handed over here.
    opcje_->setBackups(&gl_->backups());
    form4_->link(form3_.get(), klienci2_.get());
    klienci2_->link(form3_.get());
    form8_->link(form3_.get(), klienci2_.get());
    form6_->link(form3_.get(), form7_.get());
    form7_->link(form3_.get(), listprod_.get(), form8_.get(), szczpoz_.get(), &gl_->frxReport8,
                 opcje_.get());
    szczpoz_->link(form3_.get());
    listprod_->link(form3_.get(), tprodukty_.get(), szczpoz_.get());
    tprodukty_->link(form3_.get(), knr_.get());
    knr_->link(form3_.get());
}

// The windows go before gl_, their parent, which would otherwise delete them while the unique_ptrs
// still own them. form3_ goes last, since gl_ and the windows hold pointers to it. The default
// order, the reverse of the members' declaration, would destroy form3_ before tprodukty_ and gl_.
Program::~Program() {
    form11_.reset();
    opcje_.reset();
    knr_.reset();
    szczpoz_.reset();
    form8_.reset();
    form7_.reset();
    form6_.reset();
    klienci2_.reset();
    listprod_.reset();
    form4_.reset();
    tprodukty_.reset();
    gl_.reset();
    form3_.reset();
}
