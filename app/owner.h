#pragma once

#include "data/connection.h"

#include <memory>

struct Environment;
class Tgl;
class TForm3;
class Tknr;
class Tlistprod;
class Ttprodukty;

// Creates every window once, in the program's order, and gives each the
// others it reaches. Tests make a fresh one per case.
class Program {
public:
    Program(Environment& environment, const ConnectionSettings& settings);
    ~Program();

    Tgl& gl() { return *gl_; }
    TForm3& Form3() { return *form3_; }
    Ttprodukty& tprodukty() { return *tprodukty_; }
    Tlistprod& listprod() { return *listprod_; }
    Tknr& knr() { return *knr_; }

private:
    std::unique_ptr<Tgl> gl_;
    std::unique_ptr<Ttprodukty> tprodukty_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<Tlistprod> listprod_;
    std::unique_ptr<Tknr> knr_;
};

// Database user and password from the program's settings.
ConnectionSettings storedConnectionSettings();
