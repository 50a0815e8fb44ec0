// diredit
int main() {}
