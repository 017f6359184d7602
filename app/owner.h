/*
 * Owns the main window, the module windows and the data module, and lends them out by reference.
 * Forward declarations are enough here because the constructor and destructor are defined in
 * owner.cpp, where the types are complete.
 */
#pragma once

#include "data/connection.h"

#include <memory>

struct Environment;
class Tgl;
class TForm3;
class TForm4;
class TForm6;
class TForm7;
class TForm8;
class Tszczpoz;
class TForm11;
class TOpcje;
class TKlienci2;
class Tknr;
class Tlistprod;
class Ttprodukty;

// Creates every window once, in the program's order, and gives each the
// others it reaches. Tests make a fresh one per case.
class Program {
public:
    // The environment is registered by address, so it must outlive this object.
    Program(Environment& environment, const ConnectionSettings& settings);
    // Has to stay out of line: unique_ptr cannot delete a type that is only declared.
    ~Program();

    // The references are valid only while this Program lives.
    Tgl& gl() { return *gl_; }
    TForm3& Form3() { return *form3_; }
    Ttprodukty& tprodukty() { return *tprodukty_; }
    Tlistprod& listprod() { return *listprod_; }
    Tknr& knr() { return *knr_; }
    TForm4& Form4() { return *form4_; }
    TKlienci2& Klienci2() { return *klienci2_; }
    TForm8& Form8() { return *form8_; }
    TForm6& Form6() { return *form6_; }
    TForm7& Form7() { return *form7_; }
    Tszczpoz& szczpoz() { return *szczpoz_; }
    TForm11& Form11() { return *form11_; }
    TOpcje& Opcje() { return *opcje_; }

private:
    std::unique_ptr<Tgl> gl_;
    std::unique_ptr<Ttprodukty> tprodukty_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<Tlistprod> listprod_;
    std::unique_ptr<TKlienci2> klienci2_;
    std::unique_ptr<TForm6> form6_;
    std::unique_ptr<TForm7> form7_;
    std::unique_ptr<TForm8> form8_;
    std::unique_ptr<Tszczpoz> szczpoz_;
    std::unique_ptr<TOpcje> opcje_;
    std::unique_ptr<TForm11> form11_;
    std::unique_ptr<Tknr> knr_;
};
