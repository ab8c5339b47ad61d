#pragma once

class wxSplashScreen;

namespace Tessra {

class FilePath;

namespace Abstract {
class Logger;
}

// The picture shown while a windowed run loads its scene: on the screen when the constructor
// returns, gone when the object is destroyed, however the load ends. A picture that cannot be
// loaded (any image type is accepted) shows nothing and logs a warning. Main thread only.
class SplashScreen {
public:
    SplashScreen(FilePath const& image, Abstract::Logger& logger);
    ~SplashScreen();
    SplashScreen(SplashScreen const&) = delete;
    SplashScreen& operator=(SplashScreen const&) = delete;

    // The splash window; null when the picture did not load.
    wxSplashScreen* window() const noexcept { return mWindow; }

private:
    wxSplashScreen* mWindow = nullptr;
};

} // namespace Tessra
