// dirfind
int main() {}
