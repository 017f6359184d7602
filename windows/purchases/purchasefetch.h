#pragma once

#include <QString>

#include <memory>

class DataModule;
namespace ksef {
class BackgroundFetching;
struct FetchReport;
} // namespace ksef

// Fetching the firm's purchase invoices as the windows start it: with the
// program's KSeF settings, the firm's token from the key store and the
// program's clock.
namespace purchasefetch {

// The environment the register lists the purchases of: the one the
// program works with now.
QString environment();

// A fetch, not yet started; none when the firm can sign in neither with a
// token nor with a certificate. Throws DbError
// when the key store does not answer.
std::unique_ptr<ksef::BackgroundFetching> whenFirmCanSignIn(DataModule& data);

// The same, but a missing token is an error that says where to enter it.
std::unique_ptr<ksef::BackgroundFetching> start(DataModule& data);

// How a fetch went, in one line for the window.
QString reportText(const ksef::FetchReport& report);

} // namespace purchasefetch
