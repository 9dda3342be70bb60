// placeholder: replaced by the edit driver
int RunEdit(int, char**) { return 2; }
