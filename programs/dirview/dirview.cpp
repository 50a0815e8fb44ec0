// dirview
int main() {}
