#pragma once
// A stand-in for the streamer's browser during a sign-in.
#include <string>

namespace testing_support {

// What a browser does with an authorize address: asks the identity service, follows its redirect
// to the loopback listener (without the fragment, as browsers do), then does what the callback
// page's script does. Returns the listener's answer to the script's request, or an error text.
std::string browseSignIn(const std::string& authorizeUrl);

}  // namespace testing_support
