#pragma once

#include "data/connection.h"

#include <memory>

struct Environment;
class Tgl;
class TForm3;

// Creates every window once, in the program's order, and gives each the
// others it reaches. Tests make a fresh one per case.
class Program {
public:
    Program(Environment& environment, const ConnectionSettings& settings);
    ~Program();

    Tgl& gl() { return *gl_; }
    TForm3& Form3() { return *form3_; }

private:
    std::unique_ptr<Tgl> gl_;
    std::unique_ptr<TForm3> form3_;
};

// Database user and password from the program's settings.
ConnectionSettings storedConnectionSettings();
