// placeholder: replaced by the info driver
int RunInfo(int, char**) { return 2; }
