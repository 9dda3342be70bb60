// The application object: start-up, shutdown, and the About, New and Open commands.
#pragma once

#include "shell/win_app.h"

class CKelvane_tezusdiApp : public QtWinApp {
 public:
  CKelvane_tezusdiApp();
  int InitInstance() override;
  int ExitInstance() override;
  void OnAppAbout();
};
