// diradd
int main() {}
