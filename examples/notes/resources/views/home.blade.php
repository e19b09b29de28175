<!DOCTYPE html>
<html lang="en">
<head>
    <meta charset="utf-8">
    <meta name="viewport" content="width=device-width, initial-scale=1">
    <meta name="csrf-token" content="{{ csrf_token() }}">
    <title>{{ config('app.name') }}</title>
    <link rel="stylesheet" href="{{ asset('css/app.css') }}">
</head>
<body>
    <header>
        <img src="{{ asset('img/logo.png') }}" alt="" width="32" height="32">
        <h1>{{ config('app.name') }}</h1>
    </header>

    <p id="visits">Visits in this session: <strong data-visits="{{ $visits }}">{{ $visits }}</strong></p>

    @if (session('status'))
        <p class="status" id="status">{{ session('status') }}</p>
    @endif

    @if ($errors->any())
        <ul class="errors" id="errors">
            @foreach ($errors->all() as $error)
                <li>{{ $error }}</li>
            @endforeach
        </ul>
    @endif

    <form method="POST" action="/notes" id="note-form">
        @csrf
        <input name="title" placeholder="Title" value="{{ old('title') }}" required>
        <textarea name="body" placeholder="Text">{{ old('body') }}</textarea>
        <button type="submit">Save</button>
    </form>

    <ul id="notes">
        @foreach ($notes as $note)
            <li data-id="{{ $note->id }}"><strong>{{ $note->title }}</strong> {{ $note->body }}</li>
        @endforeach
    </ul>

    <script src="{{ asset('js/app.js') }}"></script>
</body>
</html>
